"""Shared helpers of the Python module's tests: the bundled examples, runs of
the real programs in a temporary directory, and the tables' number format.

CTest sets CHIEXTRACT_BIN, CHIEXTRACT_NORM_BIN, CHIEXTRACT_SOURCE_DIR,
CHIEXTRACT_BUILD_DIR and PYTHONPATH; run by hand, the defaults are the source tree and build/default.
"""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(
    os.environ.get("CHIEXTRACT_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD_DIR = pathlib.Path(
    os.environ.get("CHIEXTRACT_BUILD_DIR", SOURCE_DIR / "build" / "default"))
PROGRAMS = {
    False: pathlib.Path(os.environ.get(
        "CHIEXTRACT_BIN", BUILD_DIR / "apps" / "chiextract" / "chiextract")),
    True: pathlib.Path(os.environ.get(
        "CHIEXTRACT_NORM_BIN", BUILD_DIR / "apps" / "chiextract_norm" / "chiextract_norm")),
}
EXAMPLES = sorted(p.parent for p in (SOURCE_DIR / "examples").glob("*/PARFILE"))


def program(name):
    """The built program `name` ("chiextract-batch"), as CTest names it in
    CHIEXTRACT_BATCH_BIN, else in the build tree."""
    env = "CHIEXTRACT_" + name.split("-")[-1].upper() + "_BIN"
    return pathlib.Path(os.environ.get(env, BUILD_DIR / "apps" / name / name))


def results_rows(path):
    """The rows a results file holds now (0 while it is not there or not
    readable yet, as while a series is being followed)."""
    import h5py
    try:
        with h5py.File(path, "r") as f:
            return len(f["entry/results/name"])
    except (OSError, KeyError):
        return 0


def row_values(dataset, i):
    """Row i of a [spectra, W] dataset without the NaN that pads it."""
    row = dataset[i]
    return row[~np.isnan(row)]


def data_lines(text):
    """A table's text without its header line."""
    return text.split("\n", 1)[1]


TABLES = ("FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT")
FIXED_S = 0.3  # a fixed smoothing every bundled example accepts


def example_ids():
    return [p.name for p in EXAMPLES]


class ProgramRun:
    """One run of a program in its own folder: the folder, the console."""

    def __init__(self, folder, console):
        self.folder = folder
        self.console = console

    def read(self, name):
        return (self.folder / name).read_bytes()


def run_program(example, folder, norm=False, s=None):
    """Copies an example into `folder` (with S replaced when `s` is given) and
    runs chiextract or chiextract_norm there, stdin closed."""
    shutil.copytree(example, folder)
    if s is not None:
        words = (folder / "PARFILE").read_text().split()
        words[7] = repr(s)
        (folder / "PARFILE").write_text(" ".join(words) + "\n")
    done = subprocess.run([str(PROGRAMS[norm])], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    assert done.returncode == 0, done.stdout.decode(errors="replace")
    return ProgramRun(folder, done.stdout)


def free_value(v):
    """One table value as the tables print it: 15 characters, 7 significant
    digits, fixed notation with 6 decimals for 1 <= |v| < 1e7, else
    d.ddddddE+xx; rounded from the exact binary value, ties to even."""
    v = np.float32(v)
    a = abs(float(v))
    if v == 0:
        t = "0.000000E+00"
    elif np.isnan(v):
        t = "NaN"
    elif np.isinf(v):
        t = "Infinity"
    elif 1.0 <= a < 1e7:
        e = "%.6e" % a
        digits, exponent = e[0] + e[2:8], int(e[9:])
        t = digits[:exponent + 1] + "." + digits[exponent + 1:].ljust(6, "0")
    else:
        t = ("%.6e" % a).replace("e", "E")
    if v < 0:
        t = "-" + t
    return t.rjust(15)


def table_text(header, *columns):
    """A table file's text from its header and float32 columns."""
    rows = ("".join(" " + free_value(v) for v in row) for row in zip(*columns))
    return header + "\n" + "".join(r + "\n" for r in rows)


def reduction_of(example, norm=False, s=None):
    """The example reduced in Python from its own files."""
    import chiextract
    par = chiextract.read_parfile(example / "PARFILE")
    sp = chiextract.read_spectrum(example / par["fname"])
    if s is not None:
        par["s"] = s
    return chiextract.reduce(sp.x, sp.mu, title=sp.title, norm=norm, **par)


@pytest.fixture(params=EXAMPLES, ids=example_ids())
def example(request):
    return request.param
