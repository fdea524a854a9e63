"""Every real Athena project of Debian's python-xraylarch-doc (81, of
old Athena, Demeter and the JSON form), read by read_athena and by Larch,
an independent reader: where Larch reads a group, its energies (shifted as
Athena shifts them), mu and E0 are ours to the bit. Skipped when the
package is not installed."""

import contextlib
import gzip
import io
import pathlib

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
