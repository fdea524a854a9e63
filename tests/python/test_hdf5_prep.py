"""prep on an HDF5 series, with the selection as chiextract-prep takes it:
each spectrum the same bits as the column file of the same numbers."""

import sys

import numpy as np
import pytest

import chiextract
from conftest import SOURCE_DIR

sys.path.insert(0, str(SOURCE_DIR / "tests" / "readers" / "hdf5"))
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
    (dict(trans=TRANS), "give spectrum=N .* or spectra=.A:B. for all of them as a stack"),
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
        chiextract.prep(SOURCE_DIR / "tests" / "data" / "raw" / "feo_rt1.xdi", spectrum=0)


@pytest.mark.parametrize("name,options", [
    ("wild_global_heap_reference.h5", dict(trans=TRANS, spectrum=0)),
    ("damaged_group_local_heap.h5", dict(entry="all", energy="measurement/energy_enc",
                                         trans=("measurement/I0", "measurement/I1"), spectrum=0)),
])
def test_a_file_libhdf5_crashes_on_is_refused_and_the_interpreter_goes_on(name, options):
    path = SOURCE_DIR / "tests" / "hdf5" / "damaged" / name
    with pytest.raises(chiextract.Refused, match="the file is damaged"):
        chiextract.prep(path, **options)
    assert chiextract.prep(SOURCE_DIR / "tests" / "data" / "raw" / "feo_rt1.xdi")["e0"] > 7000


def nan_rows(path, rows):
    """The nexus() series with I1 as float64 and one NaN in each of `rows`:
    those spectra cannot be prepared, the others can."""
    import h5py
    fx.nexus(path)
    with h5py.File(path, "r+") as f:
        i1 = f["entry/data/I1"][()].astype(np.float64)
        for r in rows:
            i1[r, 100 + 50 * r] = np.nan
        del f["entry/data/I1"]
        f["entry/data/I1"] = i1
    return path


def test_prep_of_a_selection_is_one_stack_ready_for_reduce_stack(tmp_path):
    """Each row is the spectrum's own prep, padded with NaN; reduced with
    the parameters it gives, the stack is the batch's results file of the
    same selection, row for row."""
    import h5py
    import subprocess
    from test_results_file import BATCH
    h5 = fx.nexus(tmp_path / "q.h5")
    st = chiextract.prep(h5, trans=TRANS, spectra=":")
    assert list(st["refused"]) == [False] * fx.SPECTRA and st["message"] == [""] * fx.SPECTRA
    for n in range(fx.SPECTRA):
        one = chiextract.prep(h5, trans=TRANS, spectrum=n)
        p = st["points"][n]
        assert np.array_equal(st["energy"][n, :p], one["energy"]) and np.array_equal(st["mu"][n, :p], one["mu"])
        assert np.isnan(st["energy"][n, p:]).all() and np.isnan(st["mu"][n, p:]).all()
        assert st["e0"][n] == one["e0"] and st["edge_step"][n] == one["edge_step"]
        assert st["name"][n] == one["name"] and st["provenance"][n] == one["provenance"]
        assert (st["entry"][n], st["row"][n]) == ("entry", n)
    first = chiextract.prep(h5, trans=TRANS, spectrum=0)["parameters"]
    assert st["parameters"] == {k: v for k, v in first.items() if k != "fname"}
    one_thread = chiextract.prep(h5, trans=TRANS, spectra=":", threads=1)
    assert np.array_equal(one_thread["mu"], st["mu"], equal_nan=True)

    reduced = chiextract.reduce_stack(st["energy"], st["mu"], **st["parameters"])
    done = subprocess.run([str(BATCH), "--quiet", "--no-report", str(h5), "--trans", *TRANS,
                           "--results", "out.h5"], cwd=tmp_path, capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr
    with h5py.File(tmp_path / "out.h5", "r") as f:
        assert np.array_equal(reduced["chikw"], f["entry/chikw/chikw"][()], equal_nan=True)
        assert np.array_equal(reduced["ft_mod"], f["entry/ft/ft_mod"][()])
        assert np.array_equal(reduced["S"], f["entry/results/S"][()])
        assert np.array_equal(st["e0"].astype(np.float32), f["entry/results/e0"][()])


def test_a_stack_keeps_a_refused_spectrum_in_its_row_and_takes_its_choices_from_the_first_that_prepares(tmp_path):
    h5 = nan_rows(tmp_path / "q.h5", (0, 3))
    st = chiextract.prep(h5, trans=TRANS, spectra=":", e0="first")
    assert list(st["refused"]) == [True, False, False, True, False]
    for n in (0, 3):
        assert f"(row {n}): data/I1 holds NaN at point {100 + 50 * n}" in st["message"][n], st["message"][n]
        assert np.isnan(st["mu"][n]).all() and np.isnan(st["e0"][n]) and st["provenance"][n] is None
        assert st["points"][n] == 0 and st["name"][n] == f"entry:{n}"
    # E0 and the parameters of spectrum 1, the first that prepares
    one = chiextract.prep(h5, trans=TRANS, spectrum=1)
    assert all(st["e0"][n] == one["e0"] for n in (1, 2, 4))
    assert st["parameters"] == {k: v for k, v in one["parameters"].items() if k != "fname"}
    reduced = chiextract.reduce_stack(st["energy"], st["mu"], **st["parameters"])
    assert list(reduced["refused"]) == [True, False, False, True, False]
    with pytest.raises(ValueError, match="threads must be 0"):
        chiextract.prep(h5, trans=TRANS, spectra=":", threads=-1)


def test_a_stack_of_spectra_none_of_which_prepares_has_no_parameters(tmp_path):
    h5 = nan_rows(tmp_path / "q.h5", range(fx.SPECTRA))
    st = chiextract.prep(h5, trans=TRANS, spectra="1:4")
    assert list(st["refused"]) == [True] * 3 and st["parameters"] is None
    assert [st["row"][i] for i in range(3)] == [1, 2, 3]
