"""reduce_stack on Dask arrays: the stack reduced block by block (a block
is a run of whole spectra, every point of each) as tasks of the caller's
scheduler, each block by the same reduce_stack as numpy arrays take, so
that the arrays computed hold the same bits. Nothing is computed here."""

import numpy as np

TABLES = ("k", "chi", "background", "k_grid", "chikw")
TRANSFORMS = ("ft_re", "ft_im", "ft_mod")
PER_SPECTRUM = {"S": np.float32, "HR": np.float32, "HM": np.float32, "HN": np.float32,
                "R_peak": np.float32, "nr": np.int32, "passes": np.int32, "refused": np.bool_,
                "message": object, "flags": object}


def is_dask(x):
    return type(x).__module__.split(".")[0] == "dask"


def reduce_block(energy, mu, width, parameters):
    """One block's reduction, its tables `width` wide (a block whose every
    spectrum was refused has them 0 wide), its texts as arrays."""
    from . import _chiextract
    d = _chiextract.reduce_stack(energy, mu, **parameters)
    for name in TABLES:
        table = d[name]
        if table.shape[1] != width:
            wide = np.full((table.shape[0], width), np.nan, np.float32)
            wide[:, :table.shape[1]] = table
            d[name] = wide
    for name in ("message", "flags"):
        d[name] = np.array(d[name], dtype=object)
    return d


def reduce_stack(energy, mu, **parameters):
    """The dict reduce_stack gives, of Dask arrays (see reduce_stack)."""
    import dask
    import dask.array as da

    from . import _chiextract

    mu = da.asarray(mu)
    if mu.ndim != 2:
        raise ValueError(f"mu must be a 2-D stack [spectra, points]; it has shape {mu.shape}")
    mu = mu.rechunk({1: -1})
    blocks = mu.to_delayed()[:, 0]
    if np.ndim(energy) == 2:
        energy = da.asarray(energy)
        if energy.shape != mu.shape:
            raise ValueError(f"energy has shape {energy.shape}; the stack has {mu.shape}")
        energies = energy.rechunk(mu.chunks).to_delayed()[:, 0]
    else:
        shared = da.asarray(energy).rechunk(-1).to_delayed()
        energies = [shared.flat[0]] * len(blocks)
    width = _chiextract._analysis_points(parameters["x1"], parameters["x2"])
    transform_points = _chiextract._FT_ROWS
    done = [(rows, dask.delayed(reduce_block, pure=True)(e, m, width, parameters))
            for rows, e, m in zip(mu.chunks[0], energies, blocks)]

    def joined(name, tail, dtype):
        return da.concatenate([da.from_delayed(d[name], shape=(rows, *tail), dtype=dtype) for rows, d in done])

    out = {name: joined(name, (width,), np.float32) for name in TABLES}
    # the transform's R, the same for every spectrum reduced (NaN in a block of refusals)
    out["r"] = da.nanmax(da.stack([da.from_delayed(d["r"], shape=(transform_points,), dtype=np.float32)
                                   for _, d in done]), axis=0)
    for name in TRANSFORMS:
        out[name] = joined(name, (transform_points,), np.float32)
    for name, dtype in PER_SPECTRUM.items():
        out[name] = joined(name, (), dtype)
    return out
