"""chiextract.open_results: a results file as an xarray Dataset, backed by
the file and read only where it is indexed, every value the file's own."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

import chiextract
from conftest import BUILD_DIR, EXAMPLES, SOURCE_DIR

h5py = pytest.importorskip("h5py")
xarray = pytest.importorskip("xarray")

BATCH = pathlib.Path(os.environ.get(
    "CHIEXTRACT_BATCH_BIN", BUILD_DIR / "apps" / "chiextract-batch" / "chiextract-batch"))
SERIES = SOURCE_DIR / "tests" / "data" / "hdf5" / "mno2_series.h5"


def batch(*args, cwd):
    done = subprocess.run([str(BATCH), "--quiet", "--no-report", *map(str, args)], cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    assert done.returncode == 0, done.stderr.decode(errors="replace")


@pytest.fixture(scope="module")
def series_file(tmp_path_factory):
    folder = tmp_path_factory.mktemp("series")
    batch(SERIES, "--trans", "data/I0", "data/I1", "--time", "data/time", "--results", "out.h5",
          cwd=folder)
    return folder / "out.h5"


def same(a, b):
    a, b = np.asarray(a), np.asarray(b)
    if a.dtype.kind in "fc":
        return a.dtype == b.dtype and np.array_equal(a, b, equal_nan=True)
    return np.array_equal(a, b)


def texts(dataset):
    return np.array([v.decode() if isinstance(v, bytes) else v for v in dataset[()]], dtype=object)


def test_every_dataset_of_the_file_is_a_variable_with_the_files_values(series_file):
    with chiextract.open_results(series_file) as ds, h5py.File(series_file) as f:
        assert dict(ds.sizes) == {"spectrum": 8, "k": f["entry/chi/k"].shape[0],
                                  "k_grid": f["entry/chikw/k_grid"].shape[0], "r": 325,
                                  "energy": f["entry/xanes/energy"].shape[0]}
        for group, names in (("chi", ("chi", "background", "k")), ("chikw", ("chikw", "k_grid")),
                             ("ft", ("ft_mod", "ft_re", "ft_im", "r")), ("xanes", ("norm", "flat", "energy"))):
            for name in names:
                assert same(ds[name].values, f[f"entry/{group}/{name}"][()]), name
        for name, dataset in f["entry/results"].items():
            if name == "spectrum":
                continue
            want = texts(dataset) if dataset.dtype.kind == "S" else dataset[()]
            assert same(ds[name].values, want), name
        assert ds.chi.dims == ("spectrum", "k") and ds.ft_mod.dims == ("spectrum", "r")
        assert "time" in ds.coords and same(ds.time.values, f["entry/results/time"][()])
        assert ds.flags.attrs["names"][:2] == ["lowR", "peak_at_edge"]
        assert ds.attrs["program"] == "chiextract" and ds.attrs["source"] == SERIES.name
        assert ds.attrs["source_sha256"] == f["entry/process/source_sha256"][()].decode()
        assert ds.log.sel(spectrum=2).item() == f["entry/process/log"][2].decode()
        assert ds.log.sel(spectrum=2).item().startswith("FNAME=")


def test_nothing_is_read_until_indexed_and_close_closes_the_file(series_file):
    ds = chiextract.open_results(series_file)
    assert not any(ds[name].variable._in_memory for name in ds.data_vars)
    assert ds.chi.isel(spectrum=3, k=slice(0, 4)).values.shape == (4,)
    assert not ds.chi.variable._in_memory
    ds.close()
    with pytest.raises(Exception):
        ds.chi.values


def test_spectra_of_their_own_ranges_have_k_as_a_2d_coordinate(tmp_path):
    lines = ["spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S"]
    for i, e in enumerate(EXAMPLES[:3]):
        words = (e / "PARFILE").read_text().split()
        words[1] = str(30 + 30 * i)  # analysis ranges that start apart
        lines.append(",".join([str(e / words[0].strip("'"))] + words[1:8]))
    (tmp_path / "list.csv").write_text("\n".join(lines) + "\n")
    batch("--list", "list.csv", "--results", "out.h5", cwd=tmp_path)
    with chiextract.open_results(tmp_path / "out.h5") as ds, h5py.File(tmp_path / "out.h5") as f:
        assert f["entry/chi/k"].ndim == 2
        assert ds.k.dims == ("spectrum", "k_point") and ds.chi.dims == ("spectrum", "k_point")
        assert same(ds.k.values, f["entry/chi/k"][()]) and same(ds.chi.values, f["entry/chi/chi"][()])
        assert list(ds.name.values) == [e.name for e in EXAMPLES[:3]]


def test_the_xanes_of_the_series_is_along_energy(tmp_path, series_file):
    copy = tmp_path / "xanes.h5"
    copy.write_bytes(series_file.read_bytes())
    energy = np.linspace(6400.0, 7000.0, 50)
    flat = np.random.default_rng(1).random((8, 50)).astype(np.float32)
    with h5py.File(copy, "a") as f:
        if "entry/xanes" not in f:
            g = f.create_group("entry/xanes")
            g["energy"] = energy
            g["energy"].attrs["units"] = "eV"
            g["norm"] = flat * 2
            g["flat"] = flat
    with chiextract.open_results(copy) as ds, h5py.File(copy) as f:
        assert ds.flat.dims == ("spectrum", "energy") and ds.energy.attrs["units"] == "eV"
        assert same(ds.flat.values, f["entry/xanes/flat"][()])
        assert same(ds.energy.values, f["entry/xanes/energy"][()])
