"""A results file of chiextract-batch (OUT.h5) as an xarray Dataset, read
lazily: open_results(path)."""

import numpy as np

# The groups of /entry whose datasets are a spectrum's arrays, with the
# axis each puts along the second dimension: (group, axis dataset).
_CURVES = (("chi", "k"), ("chikw", "k_grid"), ("ft", "r"), ("xanes", "energy"))
# /entry/process: texts of the run, one per results file or one per spectrum.
_PROCESS = "entry/process"


def _needs():
    try:
        import h5py
        import xarray
        from xarray.backends import BackendArray
        from xarray.core import indexing
    except ImportError as e:
        raise ImportError("open_results needs xarray and h5py (Debian python3-xarray, "
                          f"python3-h5py): {e}") from None
    return h5py, xarray, BackendArray, indexing


def _text(value):
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else value


def open_results(path):
    """A results file (chiextract-batch ... --results OUT.h5) as an
    xarray.Dataset, backed by the file: nothing is read until a value is
    asked for, so a series of any length opens at once.

    Dimensions: ``spectrum`` (from 0), ``k`` (chi and background at the
    analysis points; ``k_point`` with ``k`` a 2-D coordinate where the
    spectra's ranges differ), ``k_grid`` (chikw), ``r`` (the transform)
    and, in files that hold the spectra's XANES, ``energy`` (``norm``,
    ``flat``). Every column of /entry/results is a variable along
    ``spectrum`` (``name``, ``S``, ``HM``, ``R_peak``, ``e0``, ``flags``
    with its words in ``attrs["names"]``, ...; ``time`` a coordinate when
    the series has one); the per-spectrum texts of /entry/process
    (``log``, ``prep``, ``parfiles``, ...) too, and its one-per-file texts
    (``program``, ``version``, ``parfile``, ``variant``, ``source``,
    ``source_sha256``, ``selection``) are the Dataset's attributes.
    ``ds.close()`` closes the file.

        ds = chiextract.open_results("run_chi.h5")
        ds.HM.plot()                        # the main peak through the series
        ds.chi.sel(spectrum=3)              # one spectrum's chi(k)
    """
    h5py, xarray, BackendArray, indexing = _needs()

    class FileArray(BackendArray):
        """A dataset of the file, read where it is indexed; texts as str."""

        def __init__(self, dataset):
            self.dataset = dataset
            self.shape = dataset.shape
            self.text = dataset.dtype.kind == "S"
            self.dtype = np.dtype(object) if self.text else dataset.dtype

        def __getitem__(self, key):
            return indexing.explicit_indexing_adapter(
                key, self.shape, indexing.IndexingSupport.BASIC, self._read)

        def _read(self, key):
            values = self.dataset[key]
            if self.text:
                values = np.array([_text(v) for v in np.ravel(values)], dtype=object).reshape(
                    np.shape(values))
            return values

    def lazy(dims, dataset):
        return xarray.Variable(dims, indexing.LazilyIndexedArray(FileArray(dataset)),
                               attrs={k: _attribute(v) for k, v in dataset.attrs.items()})

    f = h5py.File(path, "r")
    try:
        entry = f["entry"]
        spectra = entry["results"]["name"].shape[0]
        variables, coords = {}, {"spectrum": np.arange(spectra)}
        for group, axis in _CURVES:
            if group not in entry:
                continue
            g = entry[group]
            if g[axis].ndim == 1:
                dims = ("spectrum", axis)
                coords[axis] = lazy((axis,), g[axis])
            else:
                dims = ("spectrum", f"{axis}_point")
                coords[axis] = lazy(dims, g[axis])
            for name, dataset in g.items():
                if name not in (axis, "spectrum"):
                    variables[name] = lazy(dims, dataset)
        for name, dataset in entry["results"].items():
            if name != "spectrum":
                (coords if name == "time" else variables)[name] = lazy(("spectrum",), dataset)
        attrs = {}
        for name, dataset in f[_PROCESS].items():
            if dataset.ndim == 0:
                attrs[name] = _text(dataset[()])
            else:
                variables[name] = lazy(("spectrum",), dataset)
        ds = xarray.Dataset(variables, coords=coords, attrs=attrs)
    except Exception:
        f.close()
        raise
    ds.set_close(f.close)
    return ds


def _attribute(value):
    """An HDF5 attribute as xarray keeps it: texts as str, lists as lists."""
    if isinstance(value, np.ndarray) and value.dtype == object:
        return [_text(v) for v in value]
    return _text(value)
