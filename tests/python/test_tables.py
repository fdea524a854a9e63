"""reduce on the bundled examples against the programs' own runs: every
array printed as the tables print it gives the tables' text, the log is
HISTORY.DAT, and the passes are the figures HISTORY.DAT shows."""

import re

import numpy as np
import pytest

from conftest import FIXED_S, reduction_of, run_program, table_text

MODES = pytest.mark.parametrize("s", [None, FIXED_S], ids=["search", "fixed"])
VARIANTS = pytest.mark.parametrize("norm", [False, True], ids=["difference", "normalised"])


@MODES
@VARIANTS
def test_arrays_print_as_the_programs_tables(example, norm, s, tmp_path):
    run = run_program(example, tmp_path / "run", norm=norm, s=s)
    r = reduction_of(example, norm=norm, s=s)
    for a in (r.k, r.chi, r.background, r.k_grid, r.chikw, r.r, r.ft_re, r.ft_im, r.ft_mod):
        assert a.dtype == np.float32 and a.ndim == 1
    assert r.nr == len(r.k) and len(r.r) == 325
    expected = {
        "FT.DAT": table_text(r.window_header, r.r, r.ft_re, r.ft_im, r.ft_mod),
        "CHI.DAT": table_text(r.window_header, r.k, r.chi),
        "CHIKN.DAT": table_text(r.window_header, r.k_grid, r.chikw),
        "BGR.DAT": table_text(r.range_header, r.k, r.background),
    }
    for name, text in expected.items():
        assert run.read(name).decode() == text, name
    assert run.read("HISTORY.DAT").decode() == "".join(line + "\n" for line in r.log)
    assert r.searched == (s is None) and r.norm == norm


def printed_passes(history):
    """The passes as HISTORY.DAT prints them: one per search line, with the
    measures line after it; a measures line alone is a fixed run's pass.
    Values are the printed texts."""
    passes = []
    for line in history.splitlines():
        if m := re.match(r" L=(..)  J=(.)  S=\s*(\S+)  B=\s*(\S+)  0\.02\*D=\s*(\S+)$", line):
            passes.append(dict(zip(("L", "J", "S", "B", "dlim"), m.groups())))
        elif m := re.match(r" HR=\s*(\S+)  HM=\s*(\S+)  HN=\s*(\S+)  0\.05\*HM=", line):
            if not passes or "HR" in passes[-1]:
                passes.append({})
            passes[-1].update(zip(("HR", "HM", "HN"), m.groups()))
    return passes


def assert_shown_as(value, shown, what):
    """value (float32) is what the log shows rounded to its decimals;
    asterisks stand for a value too large for its field (at least 1 in
    every field that shows them)."""
    if set(shown) == {"*"}:
        assert value >= 1, what
        return
    decimals = len(shown.split(".")[1]) if "." in shown else 0
    assert abs(float(value) - float(shown)) <= 0.5 * 10.0 ** -decimals * (1 + 1e-6), what


@MODES
def test_passes_are_the_figures_of_history(example, s, tmp_path):
    run = run_program(example, tmp_path / "run", s=s)
    printed = printed_passes(run.read("HISTORY.DAT").decode())
    p = reduction_of(example, s=s).fits
    assert sorted(p) == ["B", "HM", "HN", "HR", "J", "L", "S", "dlim"]
    assert all(len(column) == len(printed) for column in p.values())
    for i, shown in enumerate(printed):
        if s is None:
            assert shown["L"] == ("**" if i + 1 >= 100 else "%2d" % (i + 1)) and p["L"][i] == i + 1
            assert int(shown["J"]) == p["J"][i]
            for key in ("S", "B", "dlim"):
                assert_shown_as(p[key][i], shown[key], f"pass {i + 1} {key}")
        else:
            assert p["L"][i] == 0 and p["J"][i] == 0 and p["S"][i] == np.float32(FIXED_S)
        for key in ("HR", "HM", "HN"):
            if key in shown:
                assert_shown_as(p[key][i], shown[key], f"pass {i + 1} {key}")
            else:
                assert np.isnan(p[key][i]), f"pass {i + 1} {key} has no measures line"
