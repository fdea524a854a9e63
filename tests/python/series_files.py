"""Results files of a real series for the tests of chiextract-series: the
time series of Au uptake by cyanobacteria in Debian's python-xraylarch-doc
(eight groups, 0.12 h to 720 h) and its Au standards, each prepared by
chiextract-prep, the eight reduced by chiextract-batch into OUT.h5.

`add_xanes` writes /entry/xanes into such a file from the folders'
NAME.nor, in the layout the batch writes it (energy [E] float64 eV, norm
and flat [N, E] float32, NaN where a spectrum has no value), on the first
spectrum's energies.
"""

import os
import pathlib
import subprocess

import numpy as np

DOCS = pathlib.Path("/usr/share/doc/python-xraylarch-doc/examples")
CYANO = DOCS / "pca" / "cyanobacteria.prj"
TIMES = ["0.12", "2.42", "4.73", "7.03", "9.33", "20", "33", "720"]
SOURCE = pathlib.Path(os.environ.get("CHIEXTRACT_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("CHIEXTRACT_BUILD_DIR", SOURCE / "build" / "default"))


def program(name):
    env = "CHIEXTRACT_" + name.split("-")[-1].upper() + "_BIN"
    return os.environ.get(env, str(BUILD / "apps" / name / name))


def run(*args, cwd=None, check=True):
    done = subprocess.run([str(a) for a in args], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300)
    if check:
        assert done.returncode == 0, done.stdout + done.stderr
    return done


def nor_columns(folder):
    """energy, norm, flat of the folder's NAME.nor."""
    (nor,) = pathlib.Path(folder).glob("*.nor")
    table = np.loadtxt(nor)
    return table[:, 0], table[:, 4], table[:, 5]


def add_xanes(results, folders):
    import h5py
    columns = [nor_columns(f) for f in folders]
    grid = columns[0][0]
    norm = np.array([np.interp(grid, e, n, left=np.nan, right=np.nan) for e, n, _ in columns], np.float32)
    flat = np.array([np.interp(grid, e, f, left=np.nan, right=np.nan) for e, _, f in columns], np.float32)
    with h5py.File(results, "a") as f:
        g = f["entry"].create_group("xanes")
        g.attrs["NX_class"] = "NXdata"
        g.attrs["signal"] = "flat"
        g.attrs["axes"] = [".", "energy"]
        g.attrs["grid"] = "the first spectrum's energies"
        g.create_dataset("energy", data=grid).attrs["units"] = "eV"
        g["norm"] = norm
        g["flat"] = flat
        if "energy_shift" not in f["entry/results"]:
            f["entry/results"].create_dataset("energy_shift", data=np.zeros(len(folders), np.float32))


def cyanobacteria_series(folder):
    """The prepared groups under folder/prepared and the series' OUT.h5 (with
    /entry/xanes when the batch did not write it)."""
    folder = pathlib.Path(folder)
    run(program("chiextract-prep"), CYANO, "--group", "all", "--dir", folder / "prepared")
    listing = folder / "series.txt"
    listing.write_text("".join(f"prepared/{t}\n" for t in TIMES))
    out = folder / "cyano.h5"
    run(program("chiextract-batch"), "--list", listing, "--results", out, "--quiet")
    import h5py
    with h5py.File(out, "r") as f:
        has_xanes = "xanes" in f["entry"]
    if not has_xanes:
        add_xanes(out, [folder / "prepared" / t for t in TIMES])
    return folder / "prepared", out
