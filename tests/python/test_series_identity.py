"""A series into one results file is resumed only from the parts of the same
rows: a run of a folder or of an HDF5 stack resumed, or followed again after
a kill, with another --trans or --e0 makes every row anew, and its OUT.h5 is
byte for byte the one a fresh run with the new options writes."""

import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import SOURCE_DIR, program, results_rows

h5py = pytest.importorskip("h5py")
sys.path.insert(0, str(SOURCE_DIR / "tests" / "readers" / "hdf5"))
import h5_fixtures  # noqa: E402

BATCH = program("chiextract-batch")
PREP = program("chiextract-prep")
RAW = SOURCE_DIR / "tests" / "data" / "raw" / "pt_metal_rt.xdi"
FOLDER_FIRST = ["--trans", "i0", "itrans"]
STACK_FIRST = ["--trans", "data/I0", "data/I1"]
# What the second run changes, each a preparation option that changes every
# row: I0 of another channel (i0b, the monitor with a drift across the
# scan), or E0.
CHANGES = {
    "folder": [["--trans", "i0b", "itrans"], ["--trans", "i0", "itrans", "--e0", "11570"]],
    "stack": [["--trans", "data/I0b", "data/I1"], ["--trans", "data/I0", "data/I1", "--e0", "6545"]],
}
DRIFT = 0.2  # of I0, from the first point to the last, in the channel i0b


def with_drifting_monitor(text):
    """The raw file with a fifth column, i0b: i0 drifting by DRIFT."""
    lines = text.decode().splitlines()
    rows = [i for i, line in enumerate(lines) if line.strip() and not line.startswith("#")]
    out = []
    for i, line in enumerate(lines):
        if line.startswith("# Column.4:"):
            out += [line, "# Column.5: i0b"]
        elif line.startswith("#   energy"):
            out.append(line + "         i0b")
        elif i in rows:
            f = (rows.index(i)) / (len(rows) - 1)
            out.append(f"{line.rstrip()}    {float(line.split()[3]) * (1 + DRIFT * f):.2f}")
        else:
            out.append(line)
    return ("\n".join(out) + "\n").encode()


def batch(cwd, *args):
    run = subprocess.run([str(BATCH), *args, "-j", "2", "--quiet", "--no-report"], cwd=cwd,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    assert run.returncode in (0, 1), run.stderr
    return run


def inputs(tmp_path, kind):
    """The input and the options of the first run; every run takes the
    PARFILE prepared for the raw file, so that a row the new options refuse
    is a row of the series too."""
    prep = subprocess.run([str(PREP), str(RAW), "--name", "first"], cwd=tmp_path,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert prep.returncode == 0, prep.stderr
    if kind == "folder":
        folder = tmp_path / "in"
        folder.mkdir()
        text = with_drifting_monitor(RAW.read_bytes())
        for k in range(4):
            (folder / f"s{k}.xdi").write_bytes(text)
        return ["in", "PARFILE"], FOLDER_FIRST
    h5_fixtures.nexus(tmp_path / "stack.h5")
    with h5py.File(tmp_path / "stack.h5", "a") as f:
        i0 = f["entry/data/I0"][...]
        f["entry/data/I0b"] = i0 * (1 + DRIFT * np.linspace(0, 1, i0.shape[1]))
    return ["stack.h5", "PARFILE"], STACK_FIRST


@pytest.mark.parametrize("kind", sorted(CHANGES))
@pytest.mark.parametrize("change", [0, 1])
def test_a_resumed_series_with_other_options_makes_its_rows_anew(tmp_path, kind, change):
    source, first = inputs(tmp_path, kind)
    second = CHANGES[kind][change]
    # A shard keeps its parts beside OUT.h5, as a stopped run does.
    batch(tmp_path, *source, *first, "--results", "out.h5", "--shard", "0/2")
    assert list((tmp_path / "out.h5.parts").glob("rows-*.part"))
    batch(tmp_path, *source, *second, "--results", "out.h5", "--resume")
    batch(tmp_path, *source, *second, "--results", "fresh.h5")
    assert (tmp_path / "out.h5").read_bytes() == (tmp_path / "fresh.h5").read_bytes()


@pytest.mark.parametrize("change", [0, 1])
def test_a_followed_folder_killed_and_followed_again_with_other_options_makes_its_rows_anew(
        tmp_path, change):
    source, first = inputs(tmp_path, "folder")
    second = CHANGES["folder"][change]
    follower = subprocess.Popen([str(BATCH), *source, *first, "--results", "out.h5", "--follow", "-j", "2",
                                 "--no-report"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    end = time.time() + 60
    while results_rows(tmp_path / "out.h5") < 4:
        assert time.time() < end and follower.poll() is None
        time.sleep(0.05)
    follower.send_signal(signal.SIGKILL)
    follower.wait()
    assert list((tmp_path / "out.h5.parts").glob("rows-*.part"))
    batch(tmp_path, *source, *second, "--results", "out.h5", "--follow", "--resume", "--idle", "1")
    batch(tmp_path, *source, *second, "--results", "fresh.h5")
    assert (tmp_path / "out.h5").read_bytes() == (tmp_path / "fresh.h5").read_bytes()
