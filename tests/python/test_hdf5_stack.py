"""prep on an HDF5 series (the selection as chiextract-prep takes it) and
reduce_stack on a 2-D stack: each spectrum the same bits as one at a time."""

import sys
import threading

import numpy as np
import pytest

import chiextract
from conftest import SOURCE_DIR

sys.path.insert(0, str(SOURCE_DIR / "tests" / "beamline" / "hdf5"))
import h5_fixtures as fx  # noqa: E402

TRANS = ("data/I0", "data/I1")


def test_prep_of_a_spectrum_is_the_column_files_prep(tmp_path):
    h5 = fx.nexus(tmp_path / "q.h5")
    import h5py
    for n in (1, 4):
        got = chiextract.prep(h5, trans=TRANS, spectrum=n)
        with h5py.File(h5) as f:
            columns = [np.asarray(f["entry/data/energy"][()], float),
                       np.asarray(f["entry/data/I0"][n], float), np.asarray(f["entry/data/I1"][n], float)]
        col = tmp_path / f"s{n}.txt"
        col.write_text(fx.columns_text(*columns))
        want = chiextract.prep(col, trans=("i0", "i1"))
        assert np.array_equal(got["energy"], want["energy"]) and np.array_equal(got["mu"], want["mu"])
        assert {k: v for k, v in got["parameters"].items() if k != "fname"} == \
               {k: v for k, v in want["parameters"].items() if k != "fname"}
        assert got["e0"] == want["e0"] and got["provenance"]["row"] == n
        assert got["name"] == f"q_{n}" and got["provenance"]["format"] == "HDF5"


def test_prep_selection_options(tmp_path):
    h5 = fx.scans(tmp_path / "s.h5")
    sel = dict(energy="measurement/energy_enc", trans=("measurement/I0", "measurement/I1"))
    by_list = chiextract.prep(h5, entry=["3.1", "1.1"], spectrum=1, **sel)
    by_text = chiextract.prep(h5, entry="all", spectra="::2", spectrum=0, **sel)
    assert by_list["provenance"]["entry"] == by_text["provenance"]["entry"] == "1.1"
    assert np.array_equal(by_list["mu"], by_text["mu"])
    first = chiextract.prep(h5, entry="all", spectrum=0, **sel)
    third = chiextract.prep(h5, entry="all", spectrum=2, e0="first", **sel)
    assert third["e0"] == first["e0"] and third["e0_found"] is None


@pytest.mark.parametrize("options,message", [
    (dict(trans=TRANS), "give spectrum=N"),
    (dict(trans=("data/I0", "data/nope"), spectrum=0), "path 'data/nope': no such dataset"),
    (dict(trans=TRANS, spectrum=9), "spectrum 9 is beyond the selection's 5 spectra"),
    (dict(trans=TRANS, entry="other", spectrum=0), "no entry 'other'"),
])
def test_prep_of_hdf5_refusals(tmp_path, options, message):
    h5 = fx.nexus(tmp_path / "q.h5")
    with pytest.raises(chiextract.Refused, match=message):
        chiextract.prep(h5, **options)


def test_hdf5_options_on_a_text_file_are_refused():
    with pytest.raises(chiextract.Refused, match="for an HDF5 file"):
        chiextract.prep(SOURCE_DIR / "tests" / "beamline" / "data" / "raw" / "feo_rt1.xdi", spectrum=0)


# --- reduce_stack -------------------------------------------------------------------------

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
        assert st["S"][i] == r.S and st["passes"][i] == len(r.passes["L"])
        assert st["HM"][i] == r.passes["HM"][~np.isnan(r.passes["HM"])][-1]
        assert st["R_peak"][i] > 0 and st["message"][i] == ""


def test_a_row_that_cannot_be_reduced_is_nan_and_says_why_the_others_done():
    x, mu = feo_stack(4)
    mu[2, 100] = np.nan
    st = chiextract.reduce_stack(x, mu, **PAR)
    assert list(st["refused"]) == [False, False, True, False]
    assert "mu[100] = nan is not a finite 32-bit number" in st["message"][2]
    assert np.isnan(st["chi"][2]).all() and np.isnan(st["S"][2]) and st["nr"][2] == 0
    assert np.array_equal(st["chi"][3, :st["nr"][3]], chiextract.reduce(x, mu[3], **PAR).chi)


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
    x, mu = feo_stack(30)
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
