"""prep on repeated scans and export against the programs: several paths
give what chiextract-prep writes for the same files, and export writes the
files chiextract-export writes for the same run."""

import json
import os
import shutil
import subprocess

import numpy as np
import pytest

import chiextract
from conftest import BUILD_DIR, PROGRAMS, SOURCE_DIR

PREP = os.environ.get("CHIEXTRACT_PREP_BIN", str(BUILD_DIR / "apps/chiextract-prep/chiextract-prep"))
EXPORT = os.environ.get("CHIEXTRACT_EXPORT_BIN",
                        str(BUILD_DIR / "apps/chiextract-export/chiextract-export"))
RAW = SOURCE_DIR / "tests" / "data" / "raw"


def run(*words, cwd=None):
    done = subprocess.run([*map(str, words)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120, cwd=cwd)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


# The quick scan with its Mn foil, three times: calibrated, then aligned.
SERIES = [
    (["--trans", "Io", "It", "--ref", "It", "Iref", "--ref-e0", "6539"],
     dict(trans=("Io", "It"), ref=("It", "Iref"), ref_e0=6539)),
    (["--trans", "Io", "It", "--align", "--deglitch"],
     dict(trans=("Io", "It"), align=True, deglitch=True)),
]


@pytest.mark.parametrize("words, options", SERIES, ids=["ref", "align"])
def test_prep_of_several_scans_gives_what_the_program_writes(tmp_path, words, options):
    files = []
    for i in range(3):
        copy = tmp_path / f"scan{i + 1}.dat"
        shutil.copy(RAW / "APS10BM_2019.dat", copy)
        files.append(copy)
    out = tmp_path / "out"
    run(PREP, "--merge", *words, "--name", "mn", "--dir", out, *files)
    p = chiextract.prep(files, name="mn", **options)
    written = chiextract.read_spectrum(out / "mn.dat")
    assert p["energy"].tobytes() == written.x.tobytes()
    assert p["mu"].tobytes() == written.mu.tobytes()
    provenance = json.loads((out / "mn.prep.json").read_text())
    assert p["provenance"] == provenance
    assert p["scans"] == provenance["scans"] and len(p["scans"]) == 3
    assert p["scans_used"] == 3
    assert all(s["used"] and not s["outlier"] for s in p["scans"])


def test_export_writes_what_the_program_writes(tmp_path):
    run_dir = tmp_path / "run"
    shutil.copytree(SOURCE_DIR / "examples" / "feo", run_dir)
    run(PROGRAMS[False], cwd=run_dir)
    run(EXPORT, "--program", "chiextract", run_dir)

    sp = chiextract.read_spectrum(run_dir / "feo.dat")
    r = chiextract.reduce(sp.x, sp.mu, title=sp.title, **chiextract.read_parfile(run_dir / "PARFILE"))
    chiextract.export(r, tmp_path / "feo.chi")
    for suffix in (".chi", ".chir"):
        mine = (tmp_path / f"feo{suffix}").read_text().splitlines()
        program = (run_dir / f"feo{suffix}").read_text().splitlines()
        # The program has the tables' 7 digits where the reduction in memory
        # has its float values: the S and range lines and the products of chi.
        header = [line for line in program if line.startswith("#")]
        assert [line for line in mine if line.startswith("#")][:3] == header[:3]
        assert mine[len(header) - 1] == header[-1]  # the column names
        np.testing.assert_allclose(np.loadtxt(tmp_path / f"feo{suffix}"),
                                   np.loadtxt(run_dir / f"feo{suffix}"), rtol=2e-6, atol=1e-30)
    chi = np.loadtxt(tmp_path / "feo.chi")
    assert chi.shape == (r.nr, 6)
    np.testing.assert_allclose(chi[:, 1], r.chi, rtol=1e-6, atol=1e-12)


def test_export_refuses_a_path_without_a_name(tmp_path):
    r = chiextract.read_run(_finished_run(tmp_path))
    with pytest.raises(ValueError, match="names no file"):
        chiextract.export(r, "")


def _finished_run(tmp_path):
    run_dir = tmp_path / "finished"
    shutil.copytree(SOURCE_DIR / "examples" / "feo", run_dir)
    run(PROGRAMS[False], cwd=run_dir)
    return run_dir
