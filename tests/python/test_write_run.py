"""write_run of a Python reduction gives the program's files byte for byte;
read_run reads a program's folder back."""

import pickle

import numpy as np
import pytest

import chiextract
from conftest import EXAMPLES, FIXED_S, TABLES, reduction_of, run_program, table_text


@pytest.mark.parametrize("norm", [False, True], ids=["difference", "normalised"])
@pytest.mark.parametrize("s", [None, FIXED_S], ids=["search", "fixed"])
def test_written_files_are_the_programs(example, norm, s, tmp_path):
    run = run_program(example, tmp_path / "run", norm=norm, s=s)
    out = tmp_path / "out"
    out.mkdir()
    chiextract.write_run(reduction_of(example, norm=norm, s=s), out)
    for name in TABLES + ("HISTORY.DAT",):
        assert (out / name).read_bytes() == run.read(name), name
    assert (out / "console.txt").read_bytes() == run.console
    assert sorted(p.name for p in out.iterdir()) == sorted(TABLES + ("HISTORY.DAT", "console.txt"))


def test_read_run_gives_the_printed_values(example, tmp_path):
    run = run_program(example, tmp_path / "run")
    mine = reduction_of(example)
    back = chiextract.read_run(run.folder)
    assert back.norm is None and back.searched
    assert back.nr == mine.nr and back.title == mine.title
    assert back.parameters == mine.parameters
    assert back.log == mine.log
    # 7 digits read back to the nearest float32 print as the same 7 digits.
    assert table_text(back.window_header, back.k, back.chi) == run.read("CHI.DAT").decode()
    assert table_text(back.range_header, back.k, back.background) == run.read("BGR.DAT").decode()
    # The log shows L as ** from 100 on; read back, those are 0.
    assert np.array_equal(back.fits["L"], np.where(mine.fits["L"] < 100, mine.fits["L"], 0))


def test_write_run_into_a_missing_folder_is_refused(tmp_path):
    r = reduction_of(EXAMPLES[0])
    with pytest.raises(chiextract.Refused, match="Error opening file .*HISTORY.DAT"):
        chiextract.write_run(r, tmp_path / "missing")
    assert not (tmp_path / "missing").exists()


@pytest.mark.parametrize("norm", [False, True], ids=["difference", "normalised"])
def test_a_pickled_reduction_writes_the_same_files(tmp_path, norm):
    r = reduction_of(EXAMPLES[0], norm=norm)
    back = pickle.loads(pickle.dumps(r))
    for name, r_ in (("original", r), ("unpickled", back)):
        (tmp_path / name).mkdir()
        chiextract.write_run(r_, tmp_path / name)
    for name in TABLES + ("HISTORY.DAT", "console.txt"):
        assert (tmp_path / "unpickled" / name).read_bytes() == (tmp_path / "original" / name).read_bytes()
    assert back.norm == norm and back.parameters == r.parameters and back.searched == r.searched
    for key, column in r.fits.items():
        assert back.fits[key].tobytes() == column.tobytes(), key
    sp = chiextract.read_spectrum(EXAMPLES[0] / r.parameters["fname"])
    sp_back = pickle.loads(pickle.dumps(sp))
    assert (sp_back.title, sp_back.source) == (sp.title, sp.source)
    assert sp_back.x.tobytes() == sp.x.tobytes() and sp_back.mu.tobytes() == sp.mu.tobytes()
    refused = chiextract.reduce_many([(sp.x[:1], sp.mu[:1])], **chiextract.read_parfile(EXAMPLES[0] / "PARFILE"))[0]
    refused_back = pickle.loads(pickle.dumps(refused))
    assert type(refused_back) is chiextract.Refused and str(refused_back) == str(refused)
    assert refused_back.log == refused.log


def test_read_run_of_a_folder_from_a_pickle_is_the_same(tmp_path):
    run = run_program(EXAMPLES[0], tmp_path / "run")
    back = pickle.loads(pickle.dumps(chiextract.read_run(run.folder)))
    assert back.norm is None and back.chi.tobytes() == chiextract.read_run(run.folder).chi.tobytes()


def test_a_pickle_whose_tables_disagree_is_refused():
    state = reduction_of(EXAMPLES[0]).__getstate__()
    tables = list(state[12])
    tables[1] = tables[1][:-4]  # one value of chi less than NR
    fresh = chiextract.Reduction.__new__(chiextract.Reduction)
    with pytest.raises(ValueError, match="do not agree"):
        fresh.__setstate__(state[:12] + (tuple(tables),))
