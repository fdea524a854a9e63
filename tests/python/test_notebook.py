"""A Reduction's measures as attributes, and what a notebook shows of a
reduction and of a prepared spectrum: chiextract-plot's own figures, byte
for byte, and a short table."""

import base64
import os
import re
import shutil
import subprocess
import warnings

import numpy as np
import pytest

import chiextract
from conftest import EXAMPLES, SOURCE_DIR, example_ids

PLOT = os.environ.get("CHIEXTRACT_PLOT_BIN")
RAW = SOURCE_DIR / "tests" / "data" / "raw"
MEASURES = re.compile(r"^ ?HR=\s*(\S+)\s+HM=\s*(\S+)\s+HN=\s*(\S+)")
SEARCH = re.compile(r"^ ?L=\s*(\S+)")
needs_figures = pytest.mark.skipif(PLOT is None, reason="the build has no figures (cairo)")


def reduction(example, **changes):
    sp = chiextract.read_spectrum(example / next(p.name for p in example.glob("*.dat")))
    par = chiextract.read_parfile(example / "PARFILE")
    par.update(changes)
    return chiextract.reduce(sp.x, sp.mu, title=sp.title, **par)


def printed(value):
    """A measure as the log prints it: three decimals, no leading zero."""
    return f"{value:.3f}".replace("0.", ".", 1) if value < 1 else f"{value:.3f}"


@pytest.mark.parametrize("example", EXAMPLES, ids=example_ids())
def test_the_measures_are_the_logs_last_lines_and_reduce_stacks(example):
    r = reduction(example)
    measures = [MEASURES.match(line) for line in r.log if MEASURES.match(line)][-1]
    assert [printed(v) for v in (r.HR, r.HM, r.HN)] == list(measures.groups())
    last_l = [SEARCH.match(line).group(1) for line in r.log if SEARCH.match(line)][-1]
    assert r.passes == len(r.fits["L"]) and (last_l == "**" or int(last_l) == r.passes)
    stack = chiextract.reduce_stack(r.spectrum.x, np.array([r.spectrum.mu]),
                                    **{k: v for k, v in r.parameters.items() if k != "fname"})
    for name in ("S", "HR", "HM", "HN", "R_peak", "passes", "flags"):
        assert stack[name][0] == getattr(r, name), name


def test_passes_indexed_by_a_figure_is_the_old_form_with_a_warning():
    r = reduction(EXAMPLES[0])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        old = r.passes["B"], dict(r.passes.items())
    assert np.array_equal(old[0], r.fits["B"]) and old[1].keys() == r.fits.keys()
    assert caught and all(w.category is DeprecationWarning for w in caught)
    assert r.passes + 0 == len(r.fits["L"])


def test_a_run_read_back_or_unpickled_has_no_spectrum_but_its_measures():
    import pickle
    r = reduction(EXAMPLES[0])
    back = pickle.loads(pickle.dumps(r))
    assert r.spectrum is not None and back.spectrum is None
    assert (back.S, back.HM, back.R_peak, back.passes) == (r.S, r.HM, r.R_peak, r.passes)


@needs_figures
@pytest.mark.parametrize("s", [0.0, 0.3], ids=["searched", "fixed"])
def test_a_reductions_figure_is_chiextract_plots(tmp_path, s):
    example = next(e for e in EXAMPLES if e.name == "feo")
    r = reduction(example, s=s)
    folder = tmp_path / "run"
    shutil.copytree(example, folder)
    words = (folder / "PARFILE").read_text().split()
    words[7] = repr(s)
    (folder / "PARFILE").write_text(" ".join(words) + "\n")
    chiextract.write_run(r, folder)
    subprocess.run([PLOT, "--size", "900x750", "-o", str(tmp_path / "plot.png"), str(folder)],
                   check=True, capture_output=True)
    assert r._repr_png_() == (tmp_path / "plot.png").read_bytes()


@needs_figures
def test_a_prepared_spectrums_figure_is_chiextract_plots_of_its_folder(tmp_path):
    p = chiextract.prep(RAW / "pt_metal_rt.xdi", trans=("i0", "itrans"))
    subprocess.run([os.environ["CHIEXTRACT_PREP_BIN"], "--dir", str(tmp_path / "pt"), "--trans", "i0",
                    "itrans", str(RAW / "pt_metal_rt.xdi")], check=True, capture_output=True)
    subprocess.run([PLOT, "--size", "900x750", "-o", str(tmp_path / "nor.png"), str(tmp_path / "pt")],
                   check=True, capture_output=True)
    assert p._repr_png_() == (tmp_path / "nor.png").read_bytes()


def test_the_pages_a_notebook_shows():
    """A table of the measures, and the figure in it (a notebook shows the
    HTML form of an object rather than its PNG)."""
    r = reduction(next(e for e in EXAMPLES if e.name == "zn_soln"))
    page = r._repr_html_()
    png = r._repr_png_()
    if png is not None:
        assert base64.b64encode(png).decode() in page
    assert page.startswith("<table>") and f"{r.HM:.4g}" in page and f"{r.passes} fits" in page
    assert "lowR" in page and "Note: the low-R level stays high" in page
    p = chiextract.prep(RAW / "cu_romanglass.xdi")
    page = p._repr_html_()
    if p._repr_png_() is not None:
        assert base64.b64encode(p._repr_png_()).decode() in page
    assert "8983.35 eV" in page and "mu = mufluor (edge step" in page


def test_prepared_is_the_dict_with_its_keys_as_attributes():
    p = chiextract.prep(RAW / "feo_rt1.xdi")
    assert isinstance(p, dict) and isinstance(p, chiextract.Prepared)
    assert (p.e0, p.edge_step, p.warnings, p.parameters) == (p["e0"], p["edge_step"], p["warnings"],
                                                             p["parameters"])
    with pytest.raises(AttributeError, match="no 'nothing'"):
        p.nothing
    r = chiextract.reduce(p.energy, p.mu, title=p.title, **p.parameters)
    assert r.nr > 0 and "FeO" in repr(p)
