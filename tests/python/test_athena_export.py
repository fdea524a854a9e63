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


def pre_edge_step(group):
    """Larch's pre_edge of an exported group with the normalisation the
    export wrote (bkg_nnorm counts terms; Larch's nnorm is the degree)."""
    from larch import Group
    from larch.xafs import pre_edge
    b = group.bkg_params
    out = Group()
    pre_edge(group.energy, group.mu, group=out, e0=float(b.e0), pre1=float(b.pre1), pre2=float(b.pre2),
             norm1=float(b.nor1), norm2=float(b.nor2), nnorm=int(float(b.nnorm)) - 1, make_flat=False)
    return float(out.edge_step)


def larch_project(path):
    # (Larch decodes a project in standard output's encoding: not redirected.)
    return list(larch_io.read_athena(str(path), do_preedge=False, do_bkg=False, do_fft=False).groups.values())


def test_athena_groups_go_back_with_their_normalisation(tmp_path):
    """owners.prj's groups prepared, each into its folder, and back into a
    project: the whole label, the post-edge terms, the step (fixed where
    the owner fixed it), the flattening, and the XANES group from its
    NAME.nor; Larch's pre_edge with what was written gives the step back."""
    owners = SOURCE_DIR / "tests" / "data" / "athena" / "owners.prj"
    run(PREP, owners, "--group", "all", "--dir", tmp_path / "all")
    folders = sorted((p for p in (tmp_path / "all").iterdir() if p.is_dir()), key=lambda p: p.name)
    out = tmp_path / "back.prj"
    run(EXPORT, "--athena", out, *folders)
    groups = {g.label: g for g in larch_project(out)}
    assert sorted(groups) == ["FeO xanes", "Ni fixed", "Ni nnorm 1", "Ni nnorm 2", "Ni nnorm 3", "Ni normalised"]
    for folder in folders:
        record = json.loads(next(folder.glob("*.prep.json")).read_text())
        g = groups[record["athena"]["label"].strip()]
        b = g.bkg_params
        assert int(float(b.nnorm)) == record["post_edge"]["degree"] + 1
        assert int(float(b.flatten)) == int(record["normalisation"]["flatten"])
        # The step the preparation used, fixed, as Athena then shows it.
        assert int(float(b.fixstep)) == 1
        fixed = record["normalisation"]["from"]["step"] == "project"
        if record.get("exafs_refused"):
            # The XANES alone, as measured: its step is the record's.
            assert int(float(g.athena_params.is_xanes)) == 1
            nor = np.loadtxt(folder / record["xanes"])
            np.testing.assert_array_equal(g.energy, nor[:, 0])
            np.testing.assert_array_equal(g.mu, nor[:, 1])
            assert float(b.step) == record["edge_step"]
            # The curves over the ranges and terms written: the same, but
            # for the points at the ranges' ends.
            assert pre_edge_step(g) == pytest.approx(record["edge_step"], rel=0.02)
        else:
            # mu written normalised: a step of 1, which the curves give back.
            assert float(b.step) == 1
            if not fixed:
                assert pre_edge_step(g) == pytest.approx(1, rel=0.01)


@pytest.mark.parametrize("name", ["cu.prj", "zn_solution.prj"])
def test_real_groups_go_back_with_their_labels_and_steps(tmp_path, name):
    """Real projects' groups prepared as measured and exported: each keeps
    its whole label, its folder and spectrum no doubled extension
    (cu010k.dat, not cu010k.dat.dat), and its step."""
    real = SOURCE_DIR / "tests" / "data" / "athena" / "real" / name
    run(PREP, real, "--group", "all", "--raw", "--dir", tmp_path / "all")
    folders = [tmp_path / "all" / row.split(",")[0]
               for row in (tmp_path / "all" / "groups.csv").read_text().splitlines()[1:]]
    for folder in folders:
        assert not list(folder.glob("*.dat.dat")) and not folder.name.endswith(".dat")
    out = tmp_path / "back.prj"
    run(EXPORT, "--athena", out, *folders)
    groups = larch_project(out)
    assert len(groups) == len(folders)
    for folder, g in zip(folders, groups):
        record = json.loads(next(folder.glob("*.prep.json")).read_text())
        assert g.label == record["athena"]["label"].strip()
        assert float(g.bkg_params.step) == record["edge_step"]
        assert int(float(g.bkg_params.fixstep)) == 1
        assert pre_edge_step(g) == pytest.approx(record["edge_step"], rel=0.02)
