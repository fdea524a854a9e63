"""chiextract-export --athena read back by an independent reader of Athena
projects, Larch (python3-xraylarch): the groups hold what chiextract-prep
wrote (E0 + the spectrum's abscissae, mu as written, E0 and the ranges)."""

import gzip
import json
import os
import subprocess

import numpy as np
import pytest

from conftest import BUILD_DIR, SOURCE_DIR

larch_io = pytest.importorskip("larch.io", reason="python3-xraylarch reads the written project")

PREP = os.environ.get("CHIEXTRACT_PREP_BIN", str(BUILD_DIR / "apps/chiextract-prep/chiextract-prep"))
EXPORT = os.environ.get("CHIEXTRACT_EXPORT_BIN",
                        str(BUILD_DIR / "apps/chiextract-export/chiextract-export"))
RAW = SOURCE_DIR / "tests" / "data" / "raw"


def run(*words, status=0):
    done = subprocess.run([*map(str, words)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120)
    assert done.returncode == status, done.stdout + done.stderr
    return done


def spectrum(path):
    """NAME.dat's points as the programs read them: 32-bit values."""
    rows = np.loadtxt(path, skiprows=1, dtype=np.float32)
    return rows[:, 0], rows[:, 1]


# Folders of one file each: as measured (--raw) and normalised, and a merge
# of repeated scans.
FOLDERS = [
    ("cu", ["--mu", "2", RAW / "cu_10k.xmu"]),
    ("ni_raw", ["--raw", RAW / "ni_metal_rt.xdi"]),
    ("pt", ["--merge", "--trans", "i0", "itrans", RAW / "pt_metal_rt.xdi", RAW / "pt_metal_rt.xdi"]),
]


def test_written_project_reads_back_in_larch(tmp_path):
    folders = []
    for name, words in FOLDERS:
        run(PREP, *words, "--name", name, "--dir", tmp_path / name)
        folders.append(tmp_path / name)
    out = tmp_path / "back.prj"
    done = run(EXPORT, "--athena", out, *folders)
    assert "3 groups" in done.stdout
    with open(out, "rb") as f:
        assert f.read(2) == b"\x1f\x8b"  # gzip, as Athena writes its projects

    project = larch_io.read_athena(str(out), do_preedge=False, do_bkg=False, do_fft=False)
    groups = list(project.groups.values())
    assert [g.label for g in groups] == [name for name, _ in FOLDERS]
    for (name, _), g in zip(FOLDERS, groups):
        record = json.loads((tmp_path / name / f"{name}.prep.json").read_text())
        x, mu = spectrum(tmp_path / name / f"{name}.dat")
        assert g.bkg_params.e0 == record["e0"]
        # Exactly: E0 plus each 32-bit abscissa in double, and each mu.
        np.testing.assert_array_equal(g.energy, record["e0"] + x.astype(np.float64))
        np.testing.assert_array_equal(g.mu, mu.astype(np.float64))
        assert g.bkg_params.pre1 == record["pre_edge"]["from"]
        assert g.bkg_params.pre2 == record["pre_edge"]["to"]
        assert g.bkg_params.nor1 == record["post_edge"]["from"]
        assert g.bkg_params.nor2 == record["post_edge"]["to"]
        assert int(g.athena_params.is_xmu) == 1
        # The analysis range as k, to the 0.001 1/A written.
        assert g.fft_params.kmin == pytest.approx(0.51239 * np.sqrt(record["parfile"][1]), abs=6e-4)
        assert g.fft_params.kmax == pytest.approx(0.51239 * np.sqrt(record["parfile"][2]), abs=6e-4)
    # As measured: the step is the edge step; normalised: 1.
    assert groups[1].bkg_params.step == pytest.approx(
        json.loads((tmp_path / "ni_raw" / "ni_raw.prep.json").read_text())["edge_step"])
    assert groups[0].bkg_params.step == 1


def test_what_is_not_a_prepared_folder_is_refused_and_nothing_written(tmp_path):
    run(PREP, "--mu", "2", RAW / "cu_10k.xmu", "--name", "cu", "--dir", tmp_path / "cu")
    run(PREP, "--mu", "2", RAW / "cu_10k.xmu", "--name", "cu2", "--dir", tmp_path / "two")
    run(PREP, RAW / "ni_metal_rt.xdi", "--name", "ni", "--dir", tmp_path / "two")
    (tmp_path / "empty").mkdir()
    out = tmp_path / "x.prj"
    cases = [
        (tmp_path / "empty", "holds no NAME.prep.json"),
        (tmp_path / "two", "holds 2 NAME.prep.json records"),
        (tmp_path / "missing", "no such"),
    ]
    for folder, message in cases:
        done = run(EXPORT, "--athena", out, tmp_path / "cu", folder, status=1)
        assert message in (done.stdout + done.stderr).lower() or message in done.stdout + done.stderr, \
            (folder, done.stdout + done.stderr)
        assert not out.exists()
    done = run(EXPORT, tmp_path / "cu", tmp_path / "two", status=1)
    assert "several DIRs go only with --athena" in done.stdout + done.stderr
