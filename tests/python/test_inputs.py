"""What reduce and the readers accept and refuse, at the module's edge."""

import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

import chiextract
from conftest import EXAMPLES, SOURCE_DIR

FEO = EXAMPLES[[p.name for p in EXAMPLES].index("feo")]
PAR = dict(x1=30, x2=850, xx1=50, xx2=800)


@pytest.fixture(scope="module")
def feo():
    return chiextract.read_spectrum(FEO / "feo.dat")


def with_value(a, i, v):
    a = np.array(a, dtype=np.float64)
    a[i] = v
    return a


REFUSED = [
    ("lengths", lambda x, mu: (x, mu[:-1]), "has 412 abscissae but 411 absorption values"),
    ("one point", lambda x, mu: (x[:1], mu[:1]), r"has 1 point\(s\); the resampling onto the k grid needs at least 2"),
    ("no points", lambda x, mu: ([], []), r"has 0 point\(s\)"),
    ("1001 points", lambda x, mu: (np.arange(1001.0), np.ones(1001)), "more than the limit of 1000"),
    ("NaN in x", lambda x, mu: (with_value(x, 5, np.nan), mu), r"x\[5\] = nan is not a finite"),
    ("inf in mu", lambda x, mu: (x, with_value(mu, 0, -np.inf)), r"mu\[0\] = -inf is not a finite"),
    ("inf in a list", lambda x, mu: (x, [1.0] * 411 + [float("inf")]), r"mu\[411\] = inf is not a finite"),
    ("beyond float32 in a list", lambda x, mu: ([1] * 411 + [10 ** 39], mu), r"x\[411\] = 1e\+39 is not"),
    ("beyond float32", lambda x, mu: (x, with_value(mu, 9, 1e39)), r"mu\[9\] = 1e\+39 is not a finite"),
]


@pytest.mark.parametrize("make, message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_spectra_the_program_cannot_run_are_refused(feo, make, message):
    x, mu = make(feo.x, feo.mu)
    with pytest.raises(chiextract.Refused, match=message) as caught:
        chiextract.reduce(x, mu, **PAR)
    assert isinstance(caught.value, ValueError) and str(caught.value).startswith("Error")


NOT_NUMBERS = [
    ("text", ["1", "2"], ValueError, "x must hold real numbers; its values are of type <U1"),
    ("None", [1.0, None], ValueError, r"x must hold real numbers; x\[1\] is None"),
    ("a word among numbers", [1.0, 2, "3"], ValueError, "its values are of type <U"),
    ("an object among numbers", [1.0, 2, object()], ValueError, r"x\[2\] is <object"),
    ("complex", np.array([1, 2j]), ValueError, "x must hold real numbers; its values are of type complex"),
    ("bool", [True, False], ValueError, "x must hold real numbers; its values are of type bool"),
    ("2-D", np.ones((2, 2)), ValueError, r"one-dimensional .* shape \(2, 2\)"),
    ("scalar", 3.0, ValueError, r"one-dimensional .* shape \(\)"),
    ("ragged", [[1.0], [2.0, 3.0]], ValueError, ""),
]


@pytest.mark.parametrize("x, error, message", [r[1:] for r in NOT_NUMBERS], ids=[r[0] for r in NOT_NUMBERS])
def test_non_numbers_raise_a_clear_error(x, error, message):
    with pytest.raises(error, match=message):
        chiextract.reduce(x, [1.0, 2.0], **PAR)


@pytest.mark.parametrize("change, error, message", [
    (dict(x1=float("nan")), chiextract.Refused, "parameter x1 = nan is not a finite 32-bit number"),
    (dict(s=1e39), chiextract.Refused, "parameter s = 1e\\+39 is not a finite 32-bit number"),
    (dict(flat=2.0), chiextract.Refused, "FLAT"),
    (dict(kpower=2.5), TypeError, "^reduce: kpower must be a 32-bit integer, not float$"),
    (dict(title=3), TypeError, "^reduce: title must be a str, not int$"),
    (dict(kpowr=2), TypeError, "^reduce: unknown parameter 'kpowr' \\(known: x1, x2, "),
    (dict(x2=None), TypeError, "^reduce: x2 must be a number, not NoneType$"),
])
def test_parameters_at_the_edge(feo, change, error, message):
    with pytest.raises(error, match=message):
        chiextract.reduce(feo.x, feo.mu, **dict(PAR, **change))


# A mistaken argument is named in one short line, not in a message that lists
# both arrays in full.
@pytest.mark.parametrize("args, kwargs, message", [
    ((), dict(xx2=800), "reduce: parameter 'x1' is missing"),
    ((30, 850, 50), {}, "reduce: parameter 'xx2' is missing"),
    ((30, 850, 50, 800), dict(x1=30), "reduce got two values for 'x1'"),
    ((30, 850, 50, 800, 0.5, 2, 0, False, "", "", 7), {}, "reduce takes at most 12 arguments"),
], ids=["missing keywords", "missing positional", "given twice", "too many"])
def test_a_bad_argument_is_named_in_one_line(feo, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        chiextract.reduce(feo.x, feo.mu, *args, **kwargs)
    text = str(caught.value)
    assert text.startswith(message)
    assert "\n" not in text and len(text) < 200


def test_reduce_without_mu_names_it():
    with pytest.raises(TypeError, match="^reduce: the argument 'mu' is missing$"):
        chiextract.reduce([1.0, 2.0], x1=1, x2=2, xx1=1, xx2=2)


def test_positional_parameters_give_the_keyword_run(feo):
    by_name = chiextract.reduce(feo.x, feo.mu, **PAR)
    by_place = chiextract.reduce(feo.x, feo.mu, PAR["x1"], PAR["x2"], PAR["xx1"], PAR["xx2"])
    assert by_place.chi.tobytes() == by_name.chi.tobytes()


def test_read_parfile_names_the_path_and_warns_of_a_decimal_comma(tmp_path):
    bad = tmp_path / "mine.par"
    bad.write_text("'feo.dat' 30 850 x 800 0.5 2 0\n")
    with pytest.raises(chiextract.Refused, match="^Error reading file " + str(bad) + ": 'x' is not a number"):
        chiextract.read_parfile(bad)
    comma = tmp_path / "comma.par"
    comma.write_text("'feo.dat' 30 850 50 800 0,5 2 0\n")
    with pytest.warns(UserWarning, match="decimal comma.*FLAT=0 KPOWER=5 S=2"):
        par = chiextract.read_parfile(comma)
    assert (par["flat"], par["kpower"], par["s"]) == (0.0, 5, 2.0)


def test_any_sequence_of_numbers_gives_the_same_bits(feo):
    want = chiextract.reduce(feo.x, feo.mu, **PAR).chi.tobytes()
    for x, mu in [(list(feo.x), tuple(feo.mu)),
                  (feo.x.astype(np.float64), feo.mu.astype(np.float64)),
                  (np.repeat(feo.x, 2)[::2], np.repeat(feo.mu, 2)[::2])]:
        assert chiextract.reduce(x, mu, **PAR).chi.tobytes() == want
    # numpy scalars and integers as parameters
    r = chiextract.reduce(feo.x, feo.mu, x1=np.float32(30), x2=np.int64(850), xx1=50, xx2=800.0,
                          kpower=np.int32(2))
    assert r.chi.tobytes() == want


def test_arrays_are_read_only_views(feo):
    r = chiextract.reduce(feo.x, feo.mu, **PAR)
    chi = r.chi
    with pytest.raises(ValueError, match="read-only"):
        chi[0] = 1
    del r
    assert np.isfinite(chi).all()  # the view keeps its reduction alive
    assert not feo.x.flags.writeable


@pytest.mark.parametrize("content, message", [
    (None, "Error opening file .*: no such file"),
    (b"'title'\n1 2\n3 x\n", "Error reading file"),
    (b"no title\n", "Error reading file"),
])
def test_reading_a_bad_spectrum_is_refused(tmp_path, content, message):
    path = tmp_path / "sp.dat"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(chiextract.Refused, match=message):
        chiextract.read_spectrum(path)


@pytest.mark.parametrize("content, message", [
    (b"'a.dat' 1 2 3 4 .5 2\n", "PARFILE.*ends before all eight values"),
    (b"'a.dat' 1 2 3 4 .5 2.5 0\n", "Error reading file"),
])
def test_reading_a_bad_parfile_is_refused(tmp_path, content, message):
    (tmp_path / "PARFILE").write_bytes(content)
    with pytest.raises(chiextract.Refused, match=message):
        chiextract.read_parfile(str(tmp_path / "PARFILE"))


def test_a_refusal_carries_the_log_written_before_it(feo):
    with pytest.raises(chiextract.Refused) as caught:
        chiextract.reduce(feo.x, feo.mu, **dict(PAR, x2=31))
    assert caught.value.log[0].startswith("FNAME=") and caught.value.log[1:] == [""]


def test_a_title_of_any_bytes_reaches_the_tables_unchanged(feo, tmp_path):
    r = chiextract.reduce(feo.x, feo.mu, title="Fe\u00e9 \udcff", **PAR)
    chiextract.write_run(r, tmp_path)
    assert (tmp_path / "CHI.DAT").read_bytes().startswith(b"Fe\xc3\xa9 \xff ")
    assert r.title == "Fe\u00e9 \udcff"


def test_help_shows_units():
    assert "eV" in chiextract.reduce.__doc__ and "1/A" in chiextract.Reduction.__doc__
    assert "eV" in chiextract.prep.__doc__
    for f in (chiextract.reduce_many, chiextract.read_spectrum, chiextract.read_parfile,
              chiextract.read_run, chiextract.write_run):
        assert f.__doc__


I18N = pathlib.Path("/usr/share/i18n/locales/de_DE")


@pytest.mark.skipif(shutil.which("localedef") is None or not I18N.exists(),
                    reason="needs localedef and the de_DE locale source (libc-bin, locales)")
def test_numbers_read_and_written_the_same_in_a_session_whose_decimal_point_is_a_comma(tmp_path):
    # A notebook that calls locale.setlocale(LC_ALL, "de_DE.UTF-8") must read
    # a spectrum file ('+' signs and D exponents among its numbers) and
    # prepare a raw beamline file exactly as the programs do.
    subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(tmp_path / "de_DE.UTF-8")],
                   check=True, capture_output=True)
    spectrum = tmp_path / "s.dat"
    spectrum.write_text("'comma locale'\n+3.0D1 1.25D0\n40.5 +1.5E-1\n5.05d1 -2.5e-3\n")
    raw = SOURCE_DIR / "tests" / "data" / "raw" / "APS10BM_2019.dat"
    show = ("import chiextract, locale, sys\n"
            "if sys.argv[3] == 'de': locale.setlocale(locale.LC_ALL, 'de_DE.UTF-8')\n"
            "s = chiextract.read_spectrum(sys.argv[1])\n"
            "print([float(v) for v in s.x], [float(v) for v in s.mu])\n"
            "p = chiextract.prep(sys.argv[2], trans=('Io', 'It'))\n"
            "print(p['e0'], p['edge_step'], list(p['energy'][:3]), p['summary'])\n")
    env = dict(os.environ, LOCPATH=str(tmp_path))
    read = {where: subprocess.run([sys.executable, "-c", show, str(spectrum), str(raw), where], env=env,
                                  capture_output=True, text=True, check=True).stdout.splitlines()
            for where in ("C", "de")}
    assert read["de"] == read["C"]
    assert read["de"][0] == "[30.0, 40.5, 50.5] [1.25, 0.15000000596046448, -0.0024999999441206455]"
    assert "E0 = 6556.98 eV" in read["de"][1]
