"""Results files of a real series for the tests of chiextract-series: the
time series of Au uptake by cyanobacteria in Debian's python-xraylarch-doc
(eight groups, 0.12 h to 720 h) and its Au standards, each prepared by
chiextract-prep, the eight reduced by chiextract-batch into OUT.h5.

The batch keeps every spectrum's XANES (its NAME.nor) in /entry/xanes.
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


def cyanobacteria_series(folder):
    """The prepared groups under folder/prepared and the series' OUT.h5."""
    folder = pathlib.Path(folder)
    run(program("chiextract-prep"), CYANO, "--group", "all", "--dir", folder / "prepared")
    listing = folder / "series.txt"
    listing.write_text("".join(f"prepared/{t}\n" for t in TIMES))
    out = folder / "cyano.h5"
    run(program("chiextract-batch"), "--list", listing, "--results", out, "--quiet")
    return folder / "prepared", out
