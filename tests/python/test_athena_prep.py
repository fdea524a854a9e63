"""chiextract-prep on Athena projects, run as a user runs it on the bundled
fixtures (tests/data/athena, made by make_projects.py from the raw
files; one written by Larch itself): the listing, one group, every group,
and the refusals. Where Larch (python3-xraylarch) is there, it reads the
same projects as an independent reader to compare with."""

import csv
import gzip
import hashlib
import json
import os
import subprocess

import numpy as np
import pytest

from conftest import BUILD_DIR, SOURCE_DIR

PREP = os.environ.get("CHIEXTRACT_PREP_BIN", str(BUILD_DIR / "apps/chiextract-prep/chiextract-prep"))
BATCH = os.environ.get("CHIEXTRACT_BATCH_BIN", str(BUILD_DIR / "apps/chiextract-batch/chiextract-batch"))
PROJECTS = SOURCE_DIR / "tests" / "data" / "athena"


def run(*words, status=0, cwd=None):
    done = subprocess.run([*map(str, words)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=300, cwd=cwd)
    assert done.returncode == status, done.stdout + done.stderr
    return done


def spectrum(path):
    rows = np.loadtxt(path, skiprows=1, dtype=np.float32)
    return rows[:, 0].astype(np.float64), rows[:, 1].astype(np.float64)


# file, then per group: label, kind, points, e0, eshift
LISTINGS = [
    ("cu_ni_athena08.prj", [("Cu foil 10K", "mu", 612, 8977.58, 0.5), ("Ni foil", "mu", 418, 8331.5, 0.0),
                            ("Cu chi", "chi", 5, None, 0.0), ("Ni foil", "other", 80, 8331.5, 0.0)]),
    ("feo_demeter.prj", [("FeO rt", "mu", 412, 7122.93, -1.25), ("FeO edge 'xanes'", "xanes", 150, 7122.93, 0.0)]),
    ("ni_json.prj", [("Ni", "mu", 418, 8331.5, 0.0), ("Ni", "mu", 209, 8331.5, 0.0)]),
    ("larch_cu.prj", [("cu_10k.xmu", "mu", 612, 8977.58, 0.0)]),
    # a label longer than the label column's least width
    ("athena_ends.prj", [("Ni as Athena fits it", "mu", 418, 8331.5, 0.0),
                         ("Ni last normalised with Larch", "mu", 418, 8331.5, 0.0),
                         ("Ni short post-edge", "mu", 418, 8331.5, 0.0), ("Ni normalised", "mu", 357, 8331.5, 0.0)]),
]


@pytest.mark.parametrize("name, groups", LISTINGS, ids=[n for n, _ in LISTINGS])
def test_list_as_text_and_json(name, groups):
    listed = json.loads(run(PREP, PROJECTS / name, "--list", "--json").stdout)
    assert [(g["label"], g["kind"], g["points"], g["e0"], g["eshift"]) for g in listed] == groups
    assert [g["index"] for g in listed] == list(range(1, len(groups) + 1))
    text = run(PREP, PROJECTS / name, "--list").stdout.splitlines()
    assert len(text) == len(groups) + 1
    for line, g in zip(text[1:], listed):
        words = line.split()
        assert words[0] == str(g["index"]) and g["label"] in line and g["kind"] in words
        # every row's columns under the header's
        assert line[text[0].index(" kind ") + 1:].startswith(g["kind"] + " "), (text[0], line)
        if g["energy_first"] is not None:
            assert f"{g['energy_first']:.2f}" in words and f"{g['energy_last']:.2f}" in words


def test_list_shows_the_stored_step_and_whether_it_is_fixed():
    listed = json.loads(run(PREP, OWNERS, "--list", "--json").stdout)
    assert [(g["step"], g["fixstep"], g["nnorm"]) for g in listed] == \
        [(1.9, False, 1), (None, False, 2), (None, False, 3), (0.8, True, 3), (None, False, 3), (None, False, 2),
         (1, True, None)]
    text = run(PREP, OWNERS, "--list").stdout.splitlines()
    assert text[0].split()[:6] == ["#", "label", "kind", "points", "E0", "step"]
    assert text[4].endswith("(step fixed)") and " 0.8 " in text[4]
    assert "8331.50           -     0.00" in text[2]  # no step stored


def test_list_energies_are_the_stored_ones_shifted():
    larch_io = pytest.importorskip("larch.io")
    listed = json.loads(run(PREP, PROJECTS / "feo_demeter.prj", "--list", "--json").stdout)
    theirs = list(larch_io.read_athena(str(PROJECTS / "feo_demeter.prj"), do_preedge=False,
                                       do_bkg=False, do_fft=False).groups.values())
    for ours, g in zip(listed, theirs):
        shift = float(getattr(g.bkg_params, "eshift", 0))
        assert ours["energy_first"] == g.energy[0] + shift
        assert ours["energy_last"] == g.energy[-1] + shift


# One group, --raw: the spectrum is the stored mu on the stored energies
# plus the shift, to 32 bits, as Larch reads the same project. Larch keeps
# one group of a label (or of an id) that repeats, so each group here is
# found in its reading by a label or an id no other group has.
RAW_GROUPS = [("cu_ni_athena08.prj", "1", "Cu foil 10K"), ("feo_demeter.prj", "FeO rt", "FeO rt"),
              ("ni_json.prj", "2", "bbbbb"), ("larch_cu.prj", "1", "cu_10k.xmu")]


@pytest.mark.parametrize("name, group, key", RAW_GROUPS, ids=[f"{n}-{g}" for n, g, _ in RAW_GROUPS])
def test_group_raw_gives_the_projects_numbers(tmp_path, name, group, key):
    larch_io = pytest.importorskip("larch.io")
    run(PREP, PROJECTS / name, "--group", group, "--raw", "--name", "g", "--dir", tmp_path)
    record = json.loads((tmp_path / "g.prep.json").read_text())
    theirs = larch_io.read_athena(str(PROJECTS / name), do_preedge=False, do_bkg=False, do_fft=False,
                                  use_hashkey=key == "bbbbb")
    g = [t for t in theirs.groups.values() if key in (t.label, t.athena_id)][0]
    shift = float(getattr(g.bkg_params, "eshift", 0))
    x, mu = spectrum(tmp_path / "g.dat")
    assert record["e0"] == float(g.bkg_params.e0)  # the owner's E0
    assert record["e0_found"] is None
    np.testing.assert_allclose(x + record["e0"], g.energy + shift, rtol=0, atol=1e-3)
    np.testing.assert_array_equal(mu, g.mu.astype(np.float32).astype(np.float64))
    a = record["athena"]
    assert a["file"] == name and a["label"] == g.label and a["id"] == g.athena_id
    with open(PROJECTS / name, "rb") as f:
        assert a["sha256"] == hashlib.sha256(f.read()).hexdigest() == record["sha256"]
    assert float(a["args"]["bkg_e0"]) == float(g.bkg_params.e0)
    assert record["format"] == "Athena"


def test_owners_e0_and_ranges_are_used_and_said(tmp_path):
    done = run(PREP, PROJECTS / "cu_ni_athena08.prj", "--group", "2", "--dir", tmp_path / "own")
    record = json.loads((tmp_path / "own" / "Ni_foil.prep.json").read_text())
    assert record["e0"] == 8331.5
    assert record["pre_edge"]["from"] == -150 and record["pre_edge"]["to"] == -30
    assert record["post_edge"]["from"] == 100 and record["post_edge"]["to"] == 600
    # fft_kmin 3, fft_kmax 11 1/A in eV above the edge, rounded.
    assert record["parfile"][1:3] == [round((3 / 0.51239) ** 2), round((11 / 0.51239) ** 2)]
    assert "as chosen in the project's group 2 (Ni foil)" in done.stdout
    assert "fft_kmin 3 and fft_kmax 11" in done.stdout
    assert f"Edge step {record['edge_step']:.5g}: pre-edge line over -150.0 to -30.0 eV" in done.stdout
    assert record["athena"]["args"]["fft_kmax"] == "11"  # a string, as stored

    # The FeO group's energies are shifted by -1.25 eV: the edge found in
    # them lies that far from the owner's E0.
    run(PREP, PROJECTS / "feo_demeter.prj", "--group", "1", "--e0", "find", "--dir", tmp_path / "found")
    found = json.loads((tmp_path / "found" / "FeO_rt.prep.json").read_text())
    assert found["e0_found"] == found["e0"]
    assert found["e0"] == pytest.approx(7122.93 - 1.25, abs=0.01)
    assert found["athena"]["energy_shift"] == -1.25
    run(PREP, PROJECTS / "cu_ni_athena08.prj", "--group", "2", "--e0", "8333", "--dir", tmp_path / "given")
    assert json.loads((tmp_path / "given" / "Ni_foil.prep.json").read_text())["e0"] == 8333


def group_rows(path):
    """groups.csv's rows: spectrum, group, label, status, reason."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["spectrum", "group", "label", "status", "reason"]
    return rows[1:]


def test_group_all_prepares_each_for_the_batch(tmp_path):
    out = tmp_path / "all"
    done = run(PREP, PROJECTS / "cu_ni_athena08.prj", "--group", "all", "--dir", out)
    assert "Warning: group 3 (Cu chi, chi): skipped: it holds chi(k)" in done.stderr
    assert "Warning: group 4 (Ni foil, other): skipped: no mu(E) data" in done.stderr
    assert "skipped group(s) 3, 4" in done.stdout
    # The folders, which the batch runs each with its own PARFILE, and the
    # groups passed over, with why.
    rows = group_rows(out / "groups.csv")
    assert [r[:4] for r in rows] == [["Cu_foil_10K", "1", "Cu foil 10K", "ok"], ["Ni_foil", "2", "Ni foil", "ok"],
                                     ["", "3", "Cu chi", "skipped"], ["", "4", "Ni foil", "skipped"]]
    assert "chi(k)" in rows[2][4]
    # Two groups of one label get two folders.
    run(PREP, PROJECTS / "ni_json.prj", "--group", "all", "--dir", tmp_path / "ni")
    assert sorted(p.name for p in (tmp_path / "ni").iterdir()) == ["Ni", "Ni_2", "groups.csv"]
    # The batch runs the list as it stands.
    done = run(BATCH, "--list", out / "groups.csv", "--out", tmp_path / "runs", "--jobs", "2")
    summary = (tmp_path / "runs" / "summary.csv").read_text()
    assert "Cu_foil_10K" in summary and "Ni_foil" in summary
    assert "line 4: group 3 passed over (skipped: it holds chi(k)" in done.stderr


def hostile_projects(tmp_path):
    good = (PROJECTS / "cu_ni_athena08.prj").read_bytes()
    packed = gzip.compress(good, mtime=0)
    cases = {
        "truncated.prj": (packed[: len(packed) // 2], "ends early"),
        "unbalanced.prj": (b"$old_group = 'g';\n@args = ('label', 'a';\n", "never closed"),
        "deep.prj": (b"$old_group = 'g';\n@args = " + b"(" * 1000000 + b";\n", "nested more than 64 deep"),
        "quote.prj": (b"$old_group = 'g;\n", "never closed"),
        "words.prj": (b"$old_group = 'g';\n@x = ('1', 'two');\n@y = (1, 2);\n[record]\n",
                      "group 1 (g): item 2 of its x (two) is not a finite number"),
        "lengths.prj": (b"$old_group = 'g';\n@x = (1, 2);\n@y = (1);\n[record]\n", "differ in length"),
        "nox.prj": (b"$old_group = 'g';\n@y = (1, 2);\n[record]\n", "group 1 (g): it holds no x"),
        "json.prj": (b'{"g": {"args": {}, "x": [1, 2], "y": [1]}}', "differ in length"),
    }
    for name, (data, _) in cases.items():
        (tmp_path / name).write_bytes(data)
    return cases


def test_hostile_projects_are_refused_naming_file_and_group(tmp_path):
    for name, (_, message) in hostile_projects(tmp_path).items():
        for extra in (["--list"], ["--group", "1"], ["--group", "all"]):
            out = tmp_path / ("out_" + name)
            done = run(PREP, tmp_path / name, *extra, "--dir", out, status=1)
            said = done.stdout + done.stderr
            assert name in said and message in said, (name, extra, said)
            assert not out.exists(), (name, extra)


REFUSALS = [
    (["--group", "3"], "group 3 (Cu chi) holds chi(k), not mu(E): it has no absorption to fit"),
    (["--group", "4"], "group 4 (Ni foil) is of kind other"),
    (["--group", "9"], "holds 4 group(s), numbered from 1"),
    (["--group", "Zn"], "no group of"),
    (["--group", "Ni foil"], "2 groups of"),
    ([], "is an Athena project of 4 groups: give --group N, LABEL or all"),
    (["--group", "1,3", "--merge"], "group 3 (Cu chi) holds chi(k)"),
    (["--group", "1,Ni"], "several groups are given by their numbers"),
    (["--group", "1,1", "--merge"], "names group 1 twice"),
    (["--group", "1,2", "--align"], "several groups merged take it: --group 1,3,5 --merge"),
    (["--group", "2", "--merge"], "--merge does not go with an Athena project without several groups"),
    (["--list", "--group", "1"], "--list writes nothing"),
    (["--group", "1", "--json"], "--json requires --list"),
]


@pytest.mark.parametrize("words, message", REFUSALS, ids=[" ".join(w) or "none" for w, _ in REFUSALS])
def test_mistakes_are_refused_and_nothing_written(tmp_path, words, message):
    done = run(PREP, PROJECTS / "cu_ni_athena08.prj", *words, "--dir", tmp_path / "out", status=1)
    assert message in done.stdout + done.stderr
    assert not (tmp_path / "out").exists()


def test_group_of_a_file_that_is_no_project_is_refused(tmp_path):
    raw = SOURCE_DIR / "tests" / "data" / "raw" / "cu_10k.xmu"
    done = run(PREP, raw, "--group", "1", "--dir", tmp_path / "out", status=1)
    assert "is not an Athena project" in done.stdout


def test_a_project_of_several_groups_among_other_files_is_refused(tmp_path):
    raw = SOURCE_DIR / "tests" / "data" / "raw" / "cu_10k.xmu"
    for merge in ([], ["--merge"]):
        done = run(PREP, PROJECTS / "cu_ni_athena08.prj", raw, "--mu", "2", *merge, "--dir", tmp_path / "out",
                   status=1)
        assert "is an Athena project of 4 groups: prepare it by itself with --group" in done.stdout
        assert not (tmp_path / "out").exists()


REAL = PROJECTS / "real"
# file: groups of each kind (the real projects of tests/data/athena/real)
REAL_KINDS = {
    "cu.prj": {"mu": 3},
    "Copper.prj": {"mu": 1},
    "danger.prj": {"mu": 1},  # flagged is_proj: brought in from another project, data as they were
    "json_unzipped.prj": {"mu": 4},
    "MoO3-tutorial.prj": {"mu": 4, "chi": 1},
    "zn_solution.prj": {"mu": 9},
    "Cl_CAMD.prj": {"xanes": 5, "mu": 2},
}


@pytest.mark.parametrize("name", sorted(REAL_KINDS))
def test_real_projects_list(name):
    listed = json.loads(run(PREP, REAL / name, "--list", "--json").stdout)
    kinds = {}
    for g in listed:
        kinds[g["kind"]] = kinds.get(g["kind"], 0) + 1
    assert kinds == REAL_KINDS[name]


def test_real_project_of_shifted_scans_prepared_each_on_its_own(tmp_path):
    listed = json.loads(run(PREP, REAL / "zn_solution.prj", "--list", "--json").stdout)
    done = run(PREP, REAL / "zn_solution.prj", "--group", "all", "--raw", "--dir", tmp_path)
    rows = [r[0] for r in group_rows(tmp_path / "groups.csv")]
    assert len(rows) == 9
    # The scans reach E0 + 964 eV: a post-edge range their owner starts at
    # 50 eV is no sign of data ending early.
    assert "near-edge structure" not in done.stderr
    for folder, g in zip(rows, listed):
        spectrum = folder + ".dat"
        record = json.loads((tmp_path / folder / (folder + ".prep.json")).read_text())
        assert record["athena"]["group"] == g["index"] and record["athena"]["label"] == g["label"]
        assert record["e0"] == g["e0"]
        assert record["athena"].get("energy_shift", 0.0) == g["eshift"]
        x, _ = spectrum_of(tmp_path / folder / spectrum)
        assert x[0] + record["e0"] == pytest.approx(g["energy_first"], abs=1e-3)
    # Groups 6 and 7 are labelled apart ("20BM_znsoln.001" and "... 2")
    # but share their safe name's first 12 characters.
    assert rows[5:7] == ["20BM_znsoln", "20BM_znsol_2"]


def spectrum_of(path):
    return spectrum(path)


def test_real_projects_of_every_syntax_prepare(tmp_path):
    cases = [("cu.prj", "cu150k.dat", 8977.97), ("Copper.prj", "1", 8977.58), ("json_unzipped.prj", "merge", 7123.97),
             ("Cl_CAMD.prj", "NaCl", 2824.92)]
    for name, group, e0 in cases:
        out = tmp_path / name
        run(PREP, REAL / name, "--group", group, "--name", "g", "--dir", out)
        assert json.loads((out / "g.prep.json").read_text())["e0"] == pytest.approx(e0, abs=0.005)
    # A group flagged is_proj is data like any other.
    run(PREP, REAL / "danger.prj", "--group", "1", "--name", "g", "--dir", tmp_path / "danger")
    assert json.loads((tmp_path / "danger" / "g.prep.json").read_text())["athena"]["args"]["is_proj"] == 1


def test_several_groups_merged_or_each_on_its_own(tmp_path):
    zn = REAL / "zn_solution.prj"
    done = run(PREP, zn, "--group", "1,2,6", "--merge", "--align", "--name", "zn", "--dir", tmp_path / "m")
    record = json.loads((tmp_path / "m" / "zn.prep.json").read_text())
    assert [s["scan"] for s in record["scans"]] == [1, 2, 6]
    assert record["scans_used"] == 3
    assert "group 6, shift" in done.stdout
    run(PREP, zn, "--group", "6,1", "--dir", tmp_path / "each")
    assert [r[:4] for r in group_rows(tmp_path / "each" / "groups.csv")] == \
        [["20BM_znsoln", "6", "20BM_znsoln.001", "ok"], ["05BM_znsoln", "1", "05BM_znsoln.001", "ok"]]
    # Each on its own is each prepared as --group N prepares it.
    run(PREP, zn, "--group", "6", "--dir", tmp_path / "one")
    assert (tmp_path / "each" / "20BM_znsoln" / "20BM_znsoln.dat").read_bytes() == \
        (tmp_path / "one" / "20BM_znsoln.dat").read_bytes()


OWNERS = PROJECTS / "owners.prj"


def larch_step(energy, mu, e0, terms, post=(100, 600)):
    """Larch's pre_edge over the fixture's ranges with `terms` post-edge
    terms (its nnorm is the polynomial's degree)."""
    from larch import Group
    from larch.xafs import pre_edge
    g = Group()
    pre_edge(np.asarray(energy), np.asarray(mu), group=g, e0=e0, pre1=-150, pre2=-30, norm1=post[0], norm2=post[1],
             nnorm=terms - 1, make_flat=False)
    return float(g.edge_step)


# group, its terms, what fixes the step (None: found), whether flattened,
# whether the group states its terms and flattening (else the rule's)
OWNED = [(1, 1, None, False, True), (2, 2, None, True, True), (3, 3, None, True, True), (4, 3, 0.8, True, True),
         (7, 3, 1.0, True, False)]


@pytest.mark.parametrize("group, terms, fixed, flatten, stated", OWNED, ids=[str(g[0]) for g in OWNED])
def test_the_owners_normalisation_is_the_one_used(tmp_path, group, terms, fixed, flatten, stated):
    done = run(PREP, OWNERS, "--group", group, "--name", "g", "--dir", tmp_path)
    record = json.loads((tmp_path / "g.prep.json").read_text())
    norm = record["normalisation"]
    assert norm["nnorm"] == terms and record["post_edge"]["degree"] == terms - 1
    own = "project" if stated else "found"
    assert norm["from"] == {"e0": "project", "pre_edge": "project", "post_edge": "project", "nnorm": own,
                            "step": "project" if fixed else "found", "flatten": own, "program": "project"}
    assert norm["program"] == "Athena with Larch"  # as the project's header names it
    assert norm["flatten"] == flatten
    if fixed:
        assert record["edge_step"] == fixed  # exactly the owner's
        assert f"Edge step fixed at {fixed:g}" in done.stdout
    else:
        assert record["edge_step"] == norm["fitted_step"]
    larch = pytest.importorskip("larch.xafs")
    assert larch
    energy, mu = np.loadtxt(tmp_path / "g.nor", usecols=(0, 1), unpack=True)
    assert norm["fitted_step"] == pytest.approx(larch_step(energy, mu, 8331.5, terms), rel=1e-9)
    # NAME.dat is mu normalised by the step used; NAME.nor's flat column
    # is norm where the owner flattens none.
    nor = np.loadtxt(tmp_path / "g.nor")
    x, written = spectrum(tmp_path / "g.dat")
    below = nor[:, 0] - 8331.5 < 0
    np.testing.assert_allclose(nor[below, 4], (nor[below, 1] - nor[below, 2]) / record["edge_step"], rtol=1e-12)
    assert np.array_equal(nor[:, 5], nor[:, 4]) == (not flatten)
    assert written[0] == pytest.approx(nor[0, 4], abs=1e-5)


ENDS = PROJECTS / "athena_ends.prj"

# group, the program whose range ends give back its stored step, whether
# the project's header names it ("project") or the step shows it ("found"),
# the post-edge curve's degree fitted, what the summary says of it
RANGE_ENDS = [(1, "Athena", "project", 2, None),
              (2, "Athena with Larch", "found", 2, "Range ends taken as Athena with Larch takes them"),
              (3, "Athena", "project", 1, "Post-edge curve: a line, as Athena fits the quadratic asked for")]


@pytest.mark.parametrize("group, program, whose, degree, said", RANGE_ENDS, ids=[str(c[0]) for c in RANGE_ENDS])
def test_the_stored_step_comes_back_with_the_owners_range_ends(tmp_path, group, program, whose, degree, said):
    stored = json.loads(run(PREP, ENDS, "--list", "--json").stdout)[group - 1]["step"]
    done = run(PREP, ENDS, "--group", group, "--name", "g", "--dir", tmp_path)
    record = json.loads((tmp_path / "g.prep.json").read_text())
    norm = record["normalisation"]
    assert record["edge_step"] == pytest.approx(stored, rel=1e-6)
    assert (norm["program"], norm["from"]["program"]) == (program, whose)
    assert record["post_edge"]["degree"] == degree
    if said:
        assert said in done.stdout
    if program == "Athena with Larch":
        # Larch itself, on the same arrays and ranges, finds the same step.
        pytest.importorskip("larch.xafs")
        energy, measured = np.loadtxt(tmp_path / "g.nor", usecols=(0, 1), unpack=True)
        assert larch_step(energy, measured, 8331.5, 3, post=(75, 420)) == pytest.approx(stored, rel=1e-6)


def test_normalised_mu_whose_e0_lies_below_its_first_point_is_taken_as_it_is(tmp_path):
    done = run(PREP, ENDS, "--group", "4", "--name", "g", "--dir", tmp_path / "nor")
    record = json.loads((tmp_path / "nor" / "g.prep.json").read_text())
    assert record["edge_step"] == 1 and record["pre_edge"]["points"] == 0
    assert "lies 3.00 eV below its first point" in done.stderr
    assert "no pre-edge line" in done.stdout
    assert "mu written normalised: mu / edge step, with no pre-edge line to subtract" in done.stdout
    # Normalised as it is: the spectrum written is mu as the project stores it.
    run(PREP, ENDS, "--group", "4", "--raw", "--name", "g", "--dir", tmp_path / "raw")
    assert (tmp_path / "nor" / "g.dat").read_bytes() == (tmp_path / "raw" / "g.dat").read_bytes()
    assert (tmp_path / "nor" / "PARFILE").exists()


# groups merged, whose normalisation the mean takes ("project") or not
# ("found"), what the summary says of it
MERGED = [("1,2", "project", "as chosen in the groups merged (1, 2)"),
          ("1,3", "found", "its groups 1 and 3 differ in the post-edge range")]


@pytest.mark.parametrize("groups, whose, said", MERGED, ids=[m[0] for m in MERGED])
def test_groups_merged_are_normalised_as_their_owner_chose_where_they_agree(tmp_path, groups, whose, said):
    done = run(PREP, ENDS, "--group", groups, "--merge", "--name", "g", "--dir", tmp_path)
    record = json.loads((tmp_path / "g.prep.json").read_text())
    norm = record["normalisation"]
    assert said in done.stdout
    assert (norm["from"]["e0"], norm["from"]["pre_edge"], norm["from"]["post_edge"]) == (whose, whose, whose)
    if whose == "project":
        # The mean of two copies of the Ni foil is the foil: its step the
        # one group 1 stores.
        stored = json.loads(run(PREP, ENDS, "--list", "--json").stdout)[0]["step"]
        assert record["edge_step"] == pytest.approx(stored, rel=1e-6)
        assert (record["pre_edge"]["from"], record["post_edge"]["to"]) == (-150, 420)


def test_options_override_the_owners_normalisation(tmp_path):
    run(PREP, OWNERS, "--group", "3", "--nnorm", "2", "--post", "150", "500", "--name", "g", "--dir", tmp_path)
    record = json.loads((tmp_path / "g.prep.json").read_text())
    assert record["normalisation"]["nnorm"] == 2 and record["post_edge"]["degree"] == 1
    assert record["normalisation"]["from"]["nnorm"] == "given"
    assert record["normalisation"]["from"]["post_edge"] == "given"
    assert record["normalisation"]["from"]["pre_edge"] == "project"
    assert record["post_edge"]["from"] == 150
    done = run(PREP, OWNERS, "--group", "3", "--nnorm", "4", "--dir", tmp_path / "bad", status=1)
    assert "--nnorm 4: the post-edge curve has 1 (a constant), 2 (a line) or 3 terms" in done.stdout
    # A file of no owner: the rule's, found.
    raw = SOURCE_DIR / "tests" / "data" / "raw" / "cu_10k.xmu"
    run(PREP, raw, "--mu", "2", "--name", "cu", "--dir", tmp_path / "cu")
    norm = json.loads((tmp_path / "cu" / "cu.prep.json").read_text())["normalisation"]
    assert norm["nnorm"] == 3 and set(norm["from"].values()) == {"found"}


def test_a_label_is_matched_without_its_blanks(tmp_path):
    run(PREP, OWNERS, "--group", "Ni nnorm 1", "--name", "g", "--dir", tmp_path)
    record = json.loads((tmp_path / "g.prep.json").read_text())
    assert record["athena"]["group"] == 1 and record["athena"]["label"] == "  Ni nnorm 1 "
    assert record["athena"]["args"]["is_proj"] == "1"  # as stored: Demeter quotes every value


def test_a_dense_xanes_group_gives_its_xanes_alone(tmp_path):
    done = run(PREP, OWNERS, "--group", "FeO xanes", "--name", "g", "--dir", tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["g.nor", "g.prep.json"]
    record = json.loads((tmp_path / "g.prep.json").read_text())
    assert "less than 150 eV past E0" in record["exafs_refused"]
    assert record["parfile"] is None and record["spectrum"] is None
    assert "No EXAFS part: the data end at E0 + 117.9 eV" in done.stdout


def test_group_all_skips_the_group_it_cannot_prepare(tmp_path):
    done = run(PREP, OWNERS, "--group", "all", "--dir", tmp_path)
    rows = group_rows(tmp_path / "groups.csv")
    assert [(r[1], r[3]) for r in rows] == [("1", "ok"), ("2", "ok"), ("3", "ok"), ("4", "ok"), ("5", "skipped"),
                                           ("6", "xanes"), ("7", "ok")]
    assert rows[4][0] == "" and "zero or below" in rows[4][4]
    assert "Warning: group 5 (Ni upside down, mu): skipped: the edge step" in done.stderr
    assert not (tmp_path / "Ni_upside_do").exists()
    assert sorted(p.name for p in (tmp_path / "FeO_xanes").iterdir()) == ["FeO_xanes.nor", "FeO_xanes.prep.json"]
    # --raw writes the arrays whatever the step, warning of it.
    done = run(PREP, OWNERS, "--group", "5", "--raw", "--name", "g", "--dir", tmp_path / "raw")
    assert "zero or below" in done.stderr and "no g.nor" in done.stderr
    assert sorted(p.name for p in (tmp_path / "raw").iterdir()) == ["PARFILE", "g.dat", "g.prep.json"]
    # A XANES folder named to the batch is refused with its reason, nothing run.
    (tmp_path / "list.txt").write_text("FeO_xanes\n")
    done = run(BATCH, "--list", tmp_path / "list.txt", "--out", tmp_path / "runs", status=2)
    assert "holds a XANES alone, with no EXAFS to reduce: the data end at E0 + 117.9 eV" in done.stdout + done.stderr
    assert not (tmp_path / "runs").exists()
