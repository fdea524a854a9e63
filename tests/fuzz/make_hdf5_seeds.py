"""Seeds of hdf5_fuzz (tests/fuzz/corpus/hdf5/): a mode byte, then a small
HDF5 file made with h5py from the bundled raw spectra (thinned to keep the
files small), one per layout and selection of hdf5_fuzz.cpp, and a few
damaged ones.

    python3 tests/fuzz/make_hdf5_seeds.py CORPUS_DIR
"""

import io
import pathlib
import sys

import h5py
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "readers" / "hdf5"))
import h5_fixtures as fx  # noqa: E402


def image(build):
    buffer = io.BytesIO()
    with h5py.File(buffer, "w") as f:
        build(f)
    return buffer.getvalue()


def thin_pt():
    energy, i1, i0 = fx.raw_columns("pt_metal_rt.xdi", (0, 2, 3), 4)
    keep = slice(None, None, 4)
    return energy[keep], i0[keep], i1[keep]


def nexus(f, dtype=np.float64, chunked=True):
    energy, i0, i1 = thin_pt()
    entry = f.create_group("entry")
    entry.attrs["NX_class"] = "NXentry"
    entry["title"] = "Pt quick scans"
    data = entry.create_group("data")
    data.attrs["NX_class"] = "NXdata"
    data.attrs["signal"] = "I1"
    data["energy"] = energy
    data["energy"].attrs["units"] = "eV"
    stack = lambda v: np.stack([v * (1 + 0.01 * k) for k in range(3)]).astype(dtype)
    opts = dict(chunks=(1, energy.size), compression="gzip", shuffle=True) if chunked else {}
    data.create_dataset("I0", data=stack(i0), **opts)
    data.create_dataset("I1", data=stack(i1), **opts)
    data["mu"] = np.log(stack(i0) / stack(i1))
    data["IF1"] = stack(i0 - i1) * 0.5
    data["IF2"] = stack(i0 - i1) * 0.25
    data["time"] = np.arange(3, dtype=np.float32)
    # A foil behind the sample: the same Pt, its edge read 0.5 eV later in each spectrum.
    foil = np.stack([np.interp(energy - 0.5 * k, energy, np.log(i0 / i1)) for k in range(3)])
    data.create_dataset("I2", data=(stack(i1) * np.exp(-foil)).astype(dtype), **opts)


def scans(f):
    energy, i0, i1 = thin_pt()
    for k in range(3):
        m = f.create_group(f"{k + 1}.1/measurement")
        m["energy_enc"] = energy
        m["I0"] = i0.astype(np.int32)
        m["I1"] = (i1 * (1 - 0.02 * k)).astype(np.int32)
        m["I2"] = (i1 * (1 - 0.02 * k) * i1 / i0).astype(np.int32)


def with_nan(f):
    nexus(f)
    values = f["entry/data/I1"][()]
    values[1, 5] = np.nan
    del f["entry/data/I1"]
    f["entry/data/I1"] = values


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("seed_*"):
        old.unlink()
    nx = image(nexus)
    seeds = {
        "nexus_trans": (0, nx),
        "nexus_mu_step": (2 | 4, nx),
        "nexus_fluo_time": (3 | 8, nx),
        "nexus_e0": (16, nx),
        "nexus_ref": (32, nx),
        "nexus_ref_e0": (32 | 64, nx),
        "scans_ref_e0": (1 | 32 | 64, image(scans)),
        "nexus_int32_contiguous": (0, image(lambda f: nexus(f, np.int32, chunked=False))),
        "nexus_float32": (0, image(lambda f: nexus(f, np.float32))),
        "scans_all": (1, image(scans)),
        "nan_row": (0 | 4, image(with_nan)),
        "truncated": (0, nx[: len(nx) // 2]),
        "signature_only": (0, nx[:512]),
    }
    for name, (mode, data) in seeds.items():
        (out / f"seed_{name}").write_bytes(bytes([mode]) + data)


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]))
