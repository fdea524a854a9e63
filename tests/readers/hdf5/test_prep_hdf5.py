"""chiextract-prep on HDF5 series: each spectrum prepared bit for bit as the
same numbers given as a column file, the selection options, --list, and the
hostile files refused with a message naming the file, the entry and the
path, nothing written."""

import json
import os
import pathlib
import subprocess

import h5py
import numpy as np
import pytest

import h5_fixtures as fx

PREP = os.environ.get("CHIEXTRACT_PREP_BIN", "chiextract-prep")


def prep(args, cwd):
    done = subprocess.run([PREP, *map(str, args)], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def spectrum_rows(path, entry, energy, columns, row):
    """The numbers of one spectrum as h5py reads them (as doubles)."""
    with h5py.File(path, "r") as f:
        g = f[entry]
        def take(p):
            d = g[p]
            return np.asarray(d[row] if d.ndim == 2 else d[()], dtype=np.float64)
        return take(energy), [take(c) for c in columns]


CASES = [
    # maker, the selection's options, (entry, row) of each spectrum checked,
    # the column file's options beside --trans
    ("nexus", ["--trans", "data/I0", "data/I1"], [("entry", 0), ("entry", 3)], []),
    ("nexus_kev", ["--trans", "data/I0", "data/I1"], [("entry", 1), ("entry", 4)], []),
    ("nexus_deg", ["--energy", "data/angle", "--trans", "data/I0", "data/I1", "--dspacing", fx.DSPACING],
     [("entry", 2)], ["--units", "deg", "--dspacing", fx.DSPACING]),
    ("scans", ["--entry", "all", "--energy", "measurement/energy_enc",
               "--trans", "measurement/I0", "measurement/I1"], [("1.1", 0), ("3.1", 0)], []),
]


@pytest.mark.parametrize("maker,options,spectra,col_options", CASES, ids=[c[0] for c in CASES])
def test_each_spectrum_is_the_column_files_spectrum_bit_for_bit(tmp_path, maker, options, spectra, col_options):
    h5 = getattr(fx, maker)(tmp_path / f"{maker}.h5")
    energy_path = options[options.index("--energy") + 1] if "--energy" in options else "data/energy"
    paths = options[options.index("--trans") + 1:][:2]
    for index, (entry, row) in enumerate(spectra):
        n = row if maker != "scans" else int(entry.split(".")[0]) - 1
        out_h5, out_col = tmp_path / f"h5_{index}", tmp_path / f"col_{index}"
        rc, said, _ = prep([h5, *options, "--spectrum", n, "--name", "s", "--dir", out_h5], tmp_path)
        assert rc == 0, said
        energy, (i0, i1) = spectrum_rows(h5, entry, energy_path, paths, row)
        col = tmp_path / f"s{index}.txt"
        col.write_text(fx.columns_text(energy, i0, i1))
        rc, said_col, _ = prep([col, "--trans", "i0", "i1", *col_options, "--name", "s", "--dir", out_col],
                               tmp_path)
        assert rc == 0, said_col
        ours = (out_h5 / "s.dat").read_text().splitlines()
        theirs = (out_col / "s.dat").read_text().splitlines()
        assert ours[1:] == theirs[1:], f"{maker} spectrum {n}: the points differ"
        assert (out_h5 / "PARFILE").read_bytes() == (out_col / "PARFILE").read_bytes()
        rec = json.loads((out_h5 / "s.prep.json").read_text())
        col_rec = json.loads((out_col / "s.prep.json").read_text())
        for key in ("e0", "edge_step", "pre_edge", "post_edge", "points_read", "points_merged",
                    "points_written", "binned", "bins", "parfile"):
            assert rec[key] == col_rec[key], key
        assert rec["format"] == "HDF5" and rec["entry"] == entry and rec["row"] == row
        assert [c["path"] for c in rec["columns"]] == [energy_path, *paths]
        assert "Read " in said and f"entry '{entry}'" in said


def test_spectra_of_a_stack_differ_and_each_is_named_after_its_index(tmp_path):
    h5 = fx.nexus(tmp_path / "qexafs.h5")
    mus = []
    for n in (0, 4):
        rc, said, _ = prep([h5, "--trans", "data/I0", "data/I1", "--spectrum", n, "--dir", tmp_path / "o"], tmp_path)
        assert rc == 0, said
        assert (tmp_path / "o" / f"qexafs_{n}.dat").exists()
        mus.append((tmp_path / "o" / f"qexafs_{n}.dat").read_text())
    assert mus[0] != mus[1]


def test_e0_first_takes_the_first_spectrums_edge_and_spectra_pick_rows(tmp_path):
    h5 = fx.nexus(tmp_path / "q.h5")
    sel = ["--trans", "data/I0", "data/I1", "--spectra", "1:5:2"]
    rc, said, _ = prep([h5, *sel, "--spectrum", 0, "--name", "a", "--dir", tmp_path], tmp_path)
    assert rc == 0, said
    first = json.loads((tmp_path / "a.prep.json").read_text())
    assert first["row"] == 1
    rc, said, _ = prep([h5, *sel, "--spectrum", 1, "--e0", "first", "--name", "b", "--dir", tmp_path], tmp_path)
    assert rc == 0, said
    second = json.loads((tmp_path / "b.prep.json").read_text())
    assert second["row"] == 3 and second["spectrum_index"] == 1
    assert second["e0"] == first["e0_found"] and second["e0_found"] is None
    rc, said, _ = prep([h5, *sel, "--spectrum", 2, "--dir", tmp_path / "none"], tmp_path)
    assert rc == 1 and "beyond the selection's 2 spectra" in said
    assert not (tmp_path / "none").exists()


def test_list_shows_entries_datasets_and_nxdata(tmp_path):
    h5 = fx.nexus(tmp_path / "q.h5")
    rc, text, _ = prep([h5, "--list"], tmp_path)
    assert rc == 0, text
    assert text.splitlines()[0] == "entry (NXentry): MnO2 quick scans"
    assert "  data/  NXdata, signal I1, axes . energy" in text
    assert "  data/I1  [5, 3464]  int32" in text and "  data/energy  [3464]  float64  eV" in text
    rc, out, _ = prep([h5, "--list", "--json"], tmp_path)
    assert rc == 0, out
    listing = json.loads(out)
    [entry] = listing["entries"]
    assert (entry["name"], entry["nx_class"], entry["title"]) == ("entry", "NXentry", "MnO2 quick scans")
    sets = {d["path"]: d for d in entry["datasets"]}
    assert sets["data/I0"] == {"path": "data/I0", "shape": [5, 3464], "dtype": "int32", "units": ""}
    assert sets["data/energy"]["units"] == "eV" and sets["data/time"]["dtype"] == "float64"
    assert entry["nxdata"] == [{"path": "data", "signal": "I1", "axes": [".", "energy"]}]
    rc, out, _ = prep([fx.scans(tmp_path / "s.h5"), "--list", "--json"], tmp_path)
    assert [e["name"] for e in json.loads(out)["entries"]] == ["1.1", "2.1", "3.1"]


def test_entry_all_passes_over_groups_without_the_energy(tmp_path):
    h5 = fx.scans(tmp_path / "s.h5", count=11)
    with h5py.File(h5, "a") as f:
        f.create_group("instrument")["mono_d"] = 3.13555
    sel = ["--entry", "all", "--energy", "measurement/energy_enc", "--trans", "measurement/I0", "measurement/I1"]
    # scans in their numbers' order: 1.1, 2.1, ..., 10.1, 11.1; index 9 is 10.1
    rc, said, _ = prep([h5, *sel, "--spectrum", 9, "--name", "t", "--dir", tmp_path], tmp_path)
    assert rc == 0, said
    assert json.loads((tmp_path / "t.prep.json").read_text())["entry"] == "10.1"
    rc, said, _ = prep([h5, *sel, "--spectrum", 11, "--dir", tmp_path / "x"], tmp_path)
    assert rc == 1 and "beyond the selection's 11 spectra" in said


# --- hostile files -----------------------------------------------------------------


def _nan_in_row_2(path):
    fx.nexus(path)
    with h5py.File(path, "a") as f:
        values = np.asarray(f["entry/data/I1"][()], dtype=np.float64)
        del f["entry/data/I1"]
        values[2, 17] = np.nan
        f["entry/data/I1"] = values


def _inf_in_row_1_energy(path):
    fx.nexus_kev(path)
    with h5py.File(path, "a") as f:
        values = f["entry/data/energy"][()]
        values[1, 40] = np.inf
        f["entry/data/energy"][...] = values


def _modify(edit):
    def make(path):
        fx.nexus(path)
        with h5py.File(path, "a") as f:
            edit(f["entry"])
    return make


def _replace(name, value):
    def edit(entry):
        del entry[name]
        entry[name] = value
    return edit


def _truncated(path):
    fx.nexus(path)
    data = path.read_bytes()
    path.write_bytes(data[: len(data) // 2])


def _two_entries(path):
    fx.nexus(path)
    with h5py.File(path, "a") as f:
        f.copy("entry", "entry2")


def _heap_of_no_length(path):
    """The free space of the file's first global heap collection (where h5py
    keeps its variable-length strings) given a length of 0, on which
    libhdf5 1.10 loops forever."""
    fx.nexus(path)
    data = bytearray(path.read_bytes())
    at = data.index(b"GCOL")
    size = int.from_bytes(data[at + 8:at + 16], "little")
    p = 16
    while p + 16 <= size:
        index = int.from_bytes(data[at + p:at + p + 2], "little")
        length = int.from_bytes(data[at + p + 8:at + p + 16], "little")
        if index == 0:
            data[at + p + 8:at + p + 16] = bytes(8)
            break
        p += 16 + (length + 7) // 8 * 8
    path.write_bytes(bytes(data))


TRANS = ["--trans", "data/I0", "data/I1"]
HOSTILE = [
    # id, make the file, options, fragments the message holds
    ("not HDF5", lambda p: p.write_text("energy i0 i1\n1 2 3\n"), TRANS,
     ["not an HDF5 file"]),
    ("truncated", _truncated, TRANS, ["q.h5"]),
    ("a heap libhdf5 loops on", _heap_of_no_length, TRANS, ["a damaged HDF5 file"]),
    ("missing path", fx.nexus, ["--trans", "data/I0", "data/It"],
     ["entry 'entry'", "path 'data/It'", "no such dataset", "data/I0 [5, 3464]", "data/energy [3464]"]),
    ("a group for a dataset", fx.nexus, ["--trans", "data/I0", "data"],
     ["path 'data'", "a group, not a dataset"]),
    ("rank 3", _modify(_replace("data/I1", np.ones((2, 5, 3464)))), TRANS,
     ["path 'data/I1'", "rank 3 [2, 5, 3464]"]),
    ("lengths disagree", _modify(_replace("data/I1", np.ones((5, 3000)))), TRANS,
     ["path 'data/I1'", "shape [5, 3000] differs from data/I0's [5, 3464]"]),
    ("energy of another length", _modify(_replace("data/energy", np.arange(100.0))), TRANS,
     ["path 'data/energy'", "[100] does not fit"]),
    ("empty stack", _modify(lambda e: (_replace("data/I0", np.zeros((0, 3464)))(e),
                                       _replace("data/I1", np.zeros((0, 3464)))(e))), TRANS,
     ["path 'data/I0'", "empty [0, 3464]"]),
    ("float16", _modify(_replace("data/I1", np.ones((5, 3464), dtype=np.float16))), TRANS,
     ["path 'data/I1'", "(float16); give float32, float64 or integers"]),
    ("strings for numbers", _modify(_replace("data/I1", np.array([b"1.0", b"2.0"]))), TRANS,
     ["path 'data/I1'", "holds strings"]),
    ("two entries, none named", _two_entries, TRANS,
     ["2 entries ('entry', 'entry2')", "--entry"]),
    ("an entry it lacks", fx.nexus, ["--entry", "scan7", *TRANS],
     ["no entry 'scan7'", "'entry'"]),
    ("no energy found", _modify(lambda e: e.move("data/energy", "data/mono")), TRANS,
     ["entry 'entry'", "no dataset named energy", "data/mono"]),
    ("no recipe", fx.nexus, [], ["say how mu is formed", "data/I1"]),
    ("NaN in the spectrum asked for", _nan_in_row_2, TRANS + ["--spectrum", "2"],
     ["entry 'entry', spectrum 2 (row 2)", "data/I1", "NaN at point 17"]),
    ("an infinite energy in the spectrum asked for", _inf_in_row_1_energy, TRANS + ["--spectrum", "1"],
     ["entry 'entry', spectrum 1 (row 1)", "data/energy", "an infinite value at point 40"]),
    ("bad --spectra", fx.nexus, TRANS + ["--spectra", "3:x"], ["--spectra 3:x: give A:B"]),
]


@pytest.mark.parametrize("case", HOSTILE, ids=[c[0] for c in HOSTILE])
def test_hostile_file_is_refused_naming_file_entry_and_path(tmp_path, case):
    _, make, options, fragments = case
    h5 = tmp_path / "q.h5"
    make(h5)
    out = tmp_path / "out"
    rc, said, err = prep([h5, *options, "--spectrum", "0", "--dir", out] if "--spectrum" not in options
                         else [h5, *options, "--dir", out], tmp_path)
    assert rc == 1, said
    assert said.startswith("Error") and "q.h5" in said, said
    for fragment in fragments:
        assert fragment in said, said
    assert "Traceback" not in err and "HDF5-DIAG" not in err, err
    assert not out.exists()


def test_nan_in_one_spectrum_leaves_the_others_prepared(tmp_path):
    h5 = tmp_path / "q.h5"
    _nan_in_row_2(h5)
    rc, said, _ = prep([h5, *TRANS, "--spectrum", 3, "--dir", tmp_path / "o"], tmp_path)
    assert rc == 0, said
