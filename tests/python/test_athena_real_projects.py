"""Every real Athena project of Debian's python-xraylarch-doc (81, of
old Athena, Demeter and the JSON form), read by read_athena and by Larch,
an independent reader: where Larch reads a group, its energies (shifted as
Athena shifts them), mu and E0 are ours to the bit; every group prepares
or is passed over with its reason, goes back through --athena with its
step, and meets its stored step where Larch's pre_edge reproduces it.
Skipped when the package is not installed. bench/athena_projects.py
measures the same on every group."""

import concurrent.futures
import contextlib
import csv
import gzip
import io
import json
import os
import pathlib
import subprocess

import numpy as np
import pytest

import chiextract

DOCS = pathlib.Path("/usr/share/doc/python-xraylarch-doc/examples")
PROJECTS = sorted(DOCS.rglob("*.prj")) if DOCS.is_dir() else []
larch_io = pytest.importorskip("larch.io", reason="python3-xraylarch reads the projects too")


def larch_groups(path, tmp_path):
    """Larch's reading of `path`: it reads text in the session's encoding and
    no gzip member it cannot decode, so it gets the inflated text as UTF-8."""
    raw = path.read_bytes()
    if raw[:2] == b"\x1f\x8b":
        raw = gzip.decompress(raw)
    text = tmp_path / path.name
    text.write_text(raw.decode("latin-1"), encoding="utf-8")
    with contextlib.redirect_stdout(io.StringIO()):
        return larch_io.read_athena(str(text), do_preedge=False, do_bkg=False, do_fft=False,
                                    use_hashkey=True).groups


@pytest.mark.skipif(not PROJECTS, reason="python-xraylarch-doc is not installed")
def test_every_real_project_reads_as_larch_reads_it(tmp_path):
    compared = 0
    for path in PROJECTS:
        ours = chiextract.read_athena(path)
        assert ours, path
        try:
            theirs = larch_groups(path, tmp_path)
        except Exception:  # Larch refuses some (texts over its 50000 characters); ours stand alone
            continue
        ids = [g["id"] for g in ours]
        for g in ours:
            if ids.count(g["id"]) > 1 or g["id"] not in theirs:
                continue  # Larch keeps one group of an id that repeats
            t = theirs[g["id"]]
            if g["kind"] == "chi":  # Larch's k, or its energy where it lost the group's flags
                k = t.k if hasattr(t, "k") else t.energy
                np.testing.assert_array_equal(g["energy"], k, err_msg=f"{path.name} {g['label']}")
                continue
            # Larch passes over every line holding "undef", an @args line
            # among them: those groups carry none of their args there.
            if not hasattr(t, "energy"):  # our other or xanes group that Larch took for chi(k)
                np.testing.assert_array_equal(g["energy"] - g["eshift"], t.k, err_msg=f"{path.name} {g['label']}")
                continue
            shift = float(getattr(t.bkg_params, "eshift", g["eshift"]))
            assert shift == g["eshift"], (path.name, g["label"])
            np.testing.assert_array_equal(g["energy"], t.energy + shift, err_msg=f"{path.name} {g['label']}")
            np.testing.assert_array_equal(g["mu"], t.mu, err_msg=f"{path.name} {g['label']}")
            if hasattr(t.bkg_params, "e0") and g["e0"] is not None:
                assert float(t.bkg_params.e0) == g["e0"], (path.name, g["label"])
            compared += 1
    print(f"{len(PROJECTS)} projects, {compared} groups compared with Larch")
    assert compared > 900  # of the 1048 groups of the 81 projects


PREP = os.environ.get("CHIEXTRACT_PREP_BIN")
EXPORT = os.environ.get("CHIEXTRACT_EXPORT_BIN")
JOBS = 6  # the projects in parallel, on a shared machine


def mu_groups(path):
    return [g for g in chiextract.read_athena(path) if g["kind"] in ("mu", "xanes") and g["e0"] is not None]


def group_all_and_back(path, scratch):
    """--group all --raw of one project, then every folder it wrote back
    into a project: the status of each group, and Larch's reading of the
    groups written."""
    out = scratch / path.stem
    done = subprocess.run([PREP, str(path), "--group", "all", "--raw", "--dir", str(out)], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        return done, [], None
    with open(out / "groups.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    folders = [out / r["spectrum"] for r in rows if r["status"] != "skipped"]
    back = scratch / (path.stem + "-back.prj")
    exported = subprocess.run([EXPORT, "--athena", str(back), *map(str, folders)], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
    assert exported.returncode == 0, (path.name, exported.stdout + exported.stderr)
    return done, rows, back


@pytest.mark.skipif(not PROJECTS or not PREP or not EXPORT, reason="python-xraylarch-doc or the programs missing")
def test_every_group_prepares_or_is_skipped_and_goes_back_with_its_step(tmp_path):
    """--group all on every real project: each mu(E) group with an E0 is
    written (ok, or its XANES alone) or skipped with its reason, and the
    others are written whatever one group's fault; every group written goes
    back through --athena with the step it was prepared with."""
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        outcomes = list(pool.map(lambda p: group_all_and_back(p, tmp_path), PROJECTS))
    for path, (done, rows, back) in zip(PROJECTS, outcomes):
        asked = {g["index"] for g in mu_groups(path)}
        if done.returncode != 0:  # no group at all could be prepared: each named with its reason
            assert done.returncode == 1 and "no group could be prepared" in done.stdout + done.stderr, path.name
            continue
        status = {int(r["group"]): r for r in rows}
        for n in asked:
            assert status[n]["status"] in ("ok", "xanes", "skipped"), (path.name, n)
            if status[n]["status"] != "ok":
                assert status[n]["reason"], (path.name, n)
            if status[n]["status"] == "skipped":
                assert f"group {n} (" in done.stderr, (path.name, n)
        written = [r for r in rows if r["status"] != "skipped"]
        # Larch keeps one group of the labels that read as one name
        # ("BL2 merge3", "BL2_merge3"): each it reads is found by its id,
        # which counts the groups written in base 26 ("aaaab" the second).
        groups = larch_io.read_athena(str(back), do_preedge=False, do_bkg=False, do_fft=False,
                                      use_hashkey=True).groups
        assert groups or not written, path.name
        for key, g in groups.items():
            r = written[sum((ord(c) - ord("a")) * 26 ** i for i, c in enumerate(reversed(key)))]
            record = json.loads((back.parent / path.stem / r["spectrum"] / (r["spectrum"] + ".prep.json")).read_text())
            assert g.label == record["athena"]["label"].strip(), (path.name, r["group"])
            assert float(g.bkg_params.step) == record["edge_step"], (path.name, r["group"])
            assert int(float(g.bkg_params.fixstep)) == 1


def larch_stored_step_reproduced(g):
    """Whether Larch's pre_edge with the group's own E0, ranges and terms
    gives its stored bkg_step within 1 % (bkg_nnorm counts terms; Larch's
    nnorm is the degree)."""
    from larch import Group
    from larch.xafs import pre_edge
    a = g["args"]

    def number(key):
        try:
            return float(a.get(key))
        except (TypeError, ValueError):
            return None
    terms, stored = number("bkg_nnorm"), number("bkg_step")
    if not stored:
        return False
    out = Group()
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            pre_edge(g["energy"], g["mu"], group=out, e0=g["e0"], pre1=number("bkg_pre1"), pre2=number("bkg_pre2"),
                     norm1=number("bkg_nor1"), norm2=number("bkg_nor2"),
                     nnorm=2 if terms is None else min(max(round(terms), 1), 3) - 1, make_flat=False)
    except Exception:  # a range holding no point, and the like
        return False
    return abs(out.edge_step / stored - 1) < 0.01


# The projects Athena wrote in 2002 store steps that no fit over their
# stored ranges gives: their stored pre-edge lines (bkg_slope, bkg_int) are
# the least-squares lines over -200 to -50 eV (to 1e-11 in all 24 groups),
# not over the bkg_pre1/2 of -150 to -30 they store, and their stored
# curves' own difference at E0 is not their stored step either (cuybco_010:
# 0.6003 against 0.5979): Larch comes within 1 % of some of them by chance.
STALE = {"cuybco.prj", "bal3ybco.prj"}


@pytest.mark.skipif(not PROJECTS, reason="python-xraylarch-doc is not installed")
def test_stored_steps_are_met_where_larch_reproduces_them():
    """Where Larch reproduces a group's stored step from its own E0, ranges
    and terms, prep's step is the stored one within 1 % (the points at the
    ranges' ends taken as the project's program takes them); a step the
    owner fixed is met exactly. A wrong number of terms or range is off by
    far more."""
    for path in PROJECTS:
        for g in mu_groups(path):
            if path.name in STALE and not g["fixstep"]:
                continue
            a = g["args"]
            fixed = g["fixstep"]
            if not fixed and not larch_stored_step_reproduced(g):
                continue
            p = chiextract.prep(path, group=g["index"])
            if fixed:
                assert p["edge_step"] == g["step"], (path.name, g["index"])
            else:
                assert p["edge_step"] == pytest.approx(float(a["bkg_step"]), rel=0.01), (path.name, g["index"])
