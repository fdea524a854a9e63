"""The module's Athena readers: read_athena gives the groups the program
lists, with the arrays an independent reader (Larch) finds; prep(path,
group=...) gives what chiextract-prep --group writes."""

import json
import os
import subprocess

import numpy as np
import pytest

import chiextract
from conftest import BUILD_DIR, SOURCE_DIR

PREP = os.environ.get("CHIEXTRACT_PREP_BIN", str(BUILD_DIR / "apps/chiextract-prep/chiextract-prep"))
PROJECTS = SOURCE_DIR / "tests" / "data" / "athena"
FILES = ["cu_ni_athena08.prj", "feo_demeter.prj", "ni_json.prj", "larch_cu.prj", "owners.prj"]


def run(*words):
    done = subprocess.run([*map(str, words)], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


@pytest.mark.parametrize("name", FILES)
def test_read_athena_is_the_programs_listing(name):
    groups = chiextract.read_athena(PROJECTS / name)
    listed = json.loads(run(PREP, PROJECTS / name, "--list", "--json").stdout)
    assert len(groups) == len(listed)
    for g, l in zip(groups, listed):
        assert (g["index"], g["label"], g["kind"], g["e0"], g["eshift"], g["step"], g["fixstep"], g["nnorm"]) == \
            (l["index"], l["label"], l["kind"], l["e0"], l["eshift"], l["step"], l["fixstep"], l["nnorm"])
        assert g["energy"].dtype == np.float64 and len(g["energy"]) == len(g["mu"]) == l["points"]
        if l["energy_first"] is not None:
            assert (g["energy"][0], g["energy"][-1]) == (l["energy_first"], l["energy_last"])


def test_read_athena_arrays_are_larchs():
    larch_io = pytest.importorskip("larch.io")
    ours = chiextract.read_athena(PROJECTS / "feo_demeter.prj")
    theirs = list(larch_io.read_athena(str(PROJECTS / "feo_demeter.prj"), do_preedge=False, do_bkg=False,
                                       do_fft=False).groups.values())
    for g, t in zip(ours, theirs):
        shift = float(getattr(t.bkg_params, "eshift", 0))
        np.testing.assert_array_equal(g["energy"], t.energy + shift)
        np.testing.assert_array_equal(g["mu"], t.mu)
        assert g["e0"] == t.bkg_params.e0
        assert g["args"]["label"] == t.label
    # Values as stored: Demeter quotes every one.
    assert ours[0]["args"]["bkg_nor2"] == "700"


@pytest.mark.parametrize("group", [2, "FeO rt", "1"])
def test_prep_of_a_group_is_what_the_program_writes(tmp_path, group):
    name = "cu_ni_athena08.prj" if group == 2 else "feo_demeter.prj"
    p = chiextract.prep(PROJECTS / name, group=group, name="g")
    run(PREP, PROJECTS / name, "--group", group, "--name", "g", "--dir", tmp_path)
    written = chiextract.read_spectrum(tmp_path / "g.dat")
    assert p["energy"].tobytes() == written.x.tobytes()
    assert p["mu"].tobytes() == written.mu.tobytes()
    assert p["provenance"] == json.loads((tmp_path / "g.prep.json").read_text())
    assert p["provenance"]["athena"]["group"] == (2 if group == 2 else 1)


def test_group_mistakes_raise_with_the_programs_message():
    cases = [
        (dict(group=3), "holds chi(k), not mu(E)"),
        (dict(group="Zn"), "no group of"),
        (dict(group=9), "numbered from 1"),
        (dict(group="1", align=True), "not a group of an Athena project"),
    ]
    for options, message in cases:
        with pytest.raises((chiextract.Refused, ValueError), match=message.replace("(", r"\(").replace(")", r"\)")):
            chiextract.prep(PROJECTS / "cu_ni_athena08.prj", **options)
    # The XANES group ends 23 eV past E0: its XANES alone, no spectrum.
    xanes = chiextract.prep(PROJECTS / "feo_demeter.prj", group=2)
    assert "only 0 points lie above E0 + 30 eV" in xanes["exafs_refused"]
    assert xanes["xanes"].startswith("# XANES of FeO edge 'xanes'") and len(xanes["energy"]) == 0
    with pytest.raises(chiextract.Refused, match="is an Athena project of 4 groups"):
        chiextract.prep(PROJECTS / "cu_ni_athena08.prj")
    with pytest.raises(chiextract.Refused, match="Athena project"):
        chiextract.read_athena(SOURCE_DIR / "tests" / "data" / "raw" / "cu_10k.xmu")


def test_prep_of_a_group_follows_its_owners_normalisation():
    """The module as the program: owners.prj's groups normalised as stated,
    --nnorm's keyword overriding, a label between blanks matched."""
    owners = PROJECTS / "owners.prj"
    fixed = chiextract.prep(owners, group="Ni fixed")
    assert fixed["edge_step"] == 0.8 and fixed["provenance"]["normalisation"]["from"]["step"] == "project"
    one = chiextract.prep(owners, group="Ni nnorm 1")
    assert one["provenance"]["normalisation"]["nnorm"] == 1
    assert one["provenance"]["post_edge"]["degree"] == 0
    given = chiextract.prep(owners, group=1, nnorm=3)
    assert given["provenance"]["normalisation"]["from"]["nnorm"] == "given"
    assert given["provenance"]["post_edge"]["degree"] == 2
    xanes = chiextract.prep(owners, group="FeO xanes")
    assert "less than 150 eV past E0" in xanes["exafs_refused"] and len(xanes["energy"]) == 0
    groups = chiextract.read_athena(owners)
    assert [(g["step"], g["fixstep"]) for g in groups][3] == (0.8, True)
