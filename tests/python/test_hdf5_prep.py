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
