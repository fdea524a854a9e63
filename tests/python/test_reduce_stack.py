"""reduce_stack on a 2-D stack of a time-resolved series: each row the same
bits as reduce gives it alone, on a thread pool without the GIL."""

import threading

import numpy as np
import pytest

import chiextract
from conftest import SOURCE_DIR

PAR = dict(x1=30.0, x2=800.0, xx1=50.0, xx2=750.0, flat=0.5, kpower=2)


def feo_stack(rows=6):
    sp = chiextract.read_spectrum(SOURCE_DIR / "examples" / "feo" / "feo.dat")
    x = np.asarray(sp.x)
    ramp = np.linspace(0, 1, x.size, dtype=np.float32)
    mu = np.stack([np.asarray(sp.mu) * np.float32(1 + 0.02 * k) + np.float32(0.01 * k) * ramp
                   for k in range(rows)]).astype(np.float32)
    return x, mu


@pytest.mark.parametrize("shared_energy", [True, False], ids=["energy 1-D", "energy 2-D"])
@pytest.mark.parametrize("s", [0.0, 0.3], ids=["searched", "fixed"])
def test_stack_equals_reduce_row_by_row(shared_energy, s):
    x, mu = feo_stack()
    energy = x if shared_energy else np.stack([x] * mu.shape[0])
    st = chiextract.reduce_stack(energy, mu, s=s, **PAR)
    for i in range(mu.shape[0]):
        r = chiextract.reduce(x, mu[i], s=s, **PAR)
        assert st["nr"][i] == r.nr and not st["refused"][i]
        for name in ("k", "chi", "background", "k_grid", "chikw"):
            assert np.array_equal(st[name][i, :r.nr], getattr(r, name)), (i, name)
            assert np.isnan(st[name][i, r.nr:]).all()
        for name in ("ft_re", "ft_im", "ft_mod"):
            assert np.array_equal(st[name][i], getattr(r, name)), (i, name)
        assert np.array_equal(st["r"], r.r)
        assert st["S"][i] == r.S and st["passes"][i] == len(r.fits["L"])
        assert st["HM"][i] == r.fits["HM"][~np.isnan(r.fits["HM"])][-1]
        assert st["R_peak"][i] > 0 and st["message"][i] == ""


def test_a_row_that_cannot_be_reduced_is_nan_and_says_why_the_others_done():
    x, mu = feo_stack(4)
    mu[2, 100] = np.nan
    st = chiextract.reduce_stack(x, mu, **PAR)
    assert list(st["refused"]) == [False, False, True, False]
    assert "mu[100] = nan is not a finite 32-bit number" in st["message"][2]
    assert np.isnan(st["chi"][2]).all() and np.isnan(st["S"][2]) and st["nr"][2] == 0
    assert np.array_equal(st["chi"][3, :st["nr"][3]], chiextract.reduce(x, mu[3], **PAR).chi)


def test_rows_padded_with_nan_are_their_own_points():
    """A row ends before the NaN at its end (a shorter spectrum of a
    stack); a NaN inside a row is still refused (above)."""
    x, mu = feo_stack(3)
    lengths = (x.size, x.size - 40, x.size - 90)
    energy = np.stack([x] * 3)
    for i, n in enumerate(lengths):
        energy[i, n:] = np.nan
        mu[i, n:] = np.nan
    st = chiextract.reduce_stack(energy, mu, **PAR)
    for i, n in enumerate(lengths):
        r = chiextract.reduce(x[:n], mu[i, :n], **PAR)
        assert not st["refused"][i] and st["nr"][i] == r.nr
        assert np.array_equal(st["chikw"][i, :r.nr], r.chikw) and np.array_equal(st["ft_mod"][i], r.ft_mod)


@pytest.mark.parametrize("energy,mu,message", [
    (np.zeros(10), np.zeros(10), "mu must be a 2-D stack"),
    (np.zeros((3, 10)), np.zeros((2, 10)), "energy has 3 rows; the stack has 2 spectra"),
    (np.zeros((2, 2, 10)), np.zeros((2, 10)), "energy must be a 2-D stack"),
    (np.array(["a", "b"]), np.zeros((2, 2)), "energy must hold real numbers"),
])
def test_stack_shapes_refused(energy, mu, message):
    with pytest.raises(ValueError, match=message):
        chiextract.reduce_stack(energy, mu, **PAR)


def test_stack_releases_the_gil():
    # Enough spectra that the reduction outlasts the ticks even when every
    # core is busy with other tests and a 1 ms wait takes several.
    x, mu = feo_stack(300)
    done = threading.Event()
    ticks = 0

    def run():
        chiextract.reduce_stack(x, mu, threads=1, **PAR)
        done.set()

    worker = threading.Thread(target=run)
    worker.start()
    while not done.is_set():
        ticks += 1
        done.wait(0.001)
    worker.join()
    assert ticks > 5  # the interpreter ran on while the stack was reduced
