"""reduce_many on a thread pool equals reduce one by one, in input order,
with refused spectra among the others."""

import numpy as np
import pytest

import chiextract
from conftest import EXAMPLES

ARRAYS = ("k", "chi", "background", "k_grid", "chikw", "r", "ft_re", "ft_im", "ft_mod", "window")


def inputs(example):
    par = chiextract.read_parfile(example / "PARFILE")
    return chiextract.read_spectrum(example / par.pop("fname")), par


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def assert_same_reduction(got, want):
    for name in ARRAYS:
        assert same_bits(getattr(got, name), getattr(want, name)), name
    for key, column in want.fits.items():
        assert same_bits(got.fits[key], column), key
    assert (got.S, got.nr, got.kmin, got.kmax) == (want.S, want.nr, want.kmin, want.kmax)
    assert got.log == want.log and got.warnings == want.warnings and got.title == want.title


def series():
    """Every bundled example as a dict with its own parameters, twice over
    (normalised the second time), with refused spectra in between: one whose
    range holds too few grid points, one of a single point, one with a NaN."""
    items = []
    for norm in (False, True):
        for example in EXAMPLES:
            sp, par = inputs(example)
            items.append(dict(x=sp.x, mu=sp.mu, title=sp.title, norm=norm, **par))
    sp, par = inputs(EXAMPLES[0])
    bad_mu = np.array(sp.mu)
    bad_mu[7] = np.nan
    items.insert(3, dict(x=sp.x, mu=sp.mu, **dict(par, x2=31.0)))
    items.insert(9, dict(x=sp.x[:1], mu=sp.mu[:1], **par))
    items.insert(12, dict(x=sp.x, mu=bad_mu, **par))
    return items


def one_by_one(items):
    out = []
    for item in items:
        kwargs = {k: v for k, v in item.items() if k not in ("x", "mu")}
        try:
            out.append(chiextract.reduce(item["x"], item["mu"], **kwargs))
        except chiextract.Refused as e:
            out.append(e)
    return out


@pytest.mark.parametrize("threads", [0, 1, 3])
def test_equals_reduce_one_by_one(threads):
    items = series()
    want = one_by_one(items)
    got = chiextract.reduce_many(items, threads=threads)
    assert len(got) == len(want)
    assert sum(isinstance(w, chiextract.Refused) for w in want) == 3
    for i, (g, w) in enumerate(zip(got, want)):
        if isinstance(w, chiextract.Refused):
            assert isinstance(g, chiextract.Refused) and isinstance(g, ValueError), i
            assert str(g) == str(w) and g.log == w.log, i
        else:
            assert isinstance(g, chiextract.Reduction), i
            assert_same_reduction(g, w)


def test_item_forms_and_common_parameters():
    sp, par = inputs(EXAMPLES[0])
    want = chiextract.reduce(sp.x, sp.mu, title=sp.title, **par)
    fixed = chiextract.reduce(sp.x, sp.mu, title=sp.title, **dict(par, s=0.3))
    got = chiextract.reduce_many(
        [sp, (sp.x, sp.mu), [list(sp.x), list(sp.mu)], dict(x=sp.x, mu=sp.mu, s=0.3, title=sp.title)],
        **par)
    assert_same_reduction(got[0], want)
    for untitled in got[1:3]:
        assert untitled.title == "" and same_bits(untitled.chi, want.chi)
    assert_same_reduction(got[3], fixed)
    assert chiextract.reduce_many([], **par) == []
    assert len(chiextract.reduce_many((s for s in [sp, sp]), threads=2, **par)) == 2


@pytest.mark.parametrize("call, message", [
    (lambda sp, par: chiextract.reduce_many([sp], **dict(par, smooth=1)), "unknown parameter 'smooth'"),
    (lambda sp, par: chiextract.reduce_many([sp], x1=30), r"spectra\[0\]: parameter 'x2' is missing"),
    (lambda sp, par: chiextract.reduce_many([sp, (sp.x,)], **par), r"spectra\[1\]: a spectrum must be"),
    (lambda sp, par: chiextract.reduce_many([dict(x=sp.x)], **par), r"needs the keys 'x' and 'mu'"),
    (lambda sp, par: chiextract.reduce_many([dict(x=sp.x, mu=sp.mu, kpower=2.5)], **par),
     r"spectra\[0\]: kpower must be a 32-bit integer, not float"),
    (lambda sp, par: chiextract.reduce_many([sp], threads=-1, **par), "threads must be"),
])
def test_wrong_calls_raise_before_any_reduction(call, message):
    sp, par = inputs(EXAMPLES[0])
    with pytest.raises((TypeError, ValueError), match=message):
        call(sp, par)
