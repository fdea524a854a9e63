"""chiextract-batch --results OUT.h5: the file read back with h5py and opened
with silx, its values against the programs' own tables, refused rows, and a
run stopped by SIGTERM or SIGKILL completed by --resume into the same bytes
as an uninterrupted run."""

import csv
import os
import pathlib
import re
import signal
import subprocess
import time

import numpy as np
import pytest

from conftest import BUILD_DIR, EXAMPLES, TABLES, data_lines, row_values, run_program, table_text

h5py = pytest.importorskip("h5py")

BATCH = pathlib.Path(os.environ.get(
    "CHIEXTRACT_BATCH_BIN", BUILD_DIR / "apps" / "chiextract-batch" / "chiextract-batch"))


def batch(*args, cwd):
    return subprocess.run([str(BATCH), "--quiet", *map(str, args)], cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=600)


def parfile_row(example):
    """The example's spectrum and PARFILE values as a CSV list row."""
    words = (example / "PARFILE").read_text().split()
    return ",".join([str(example / words[0].strip("'"))] + words[1:8])


def write_list(folder, examples, extra=()):
    lines = ["spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S"]
    lines += [parfile_row(e) for e in examples] + list(extra)
    path = folder / "list.csv"
    path.write_text("\n".join(lines) + "\n")
    return path


@pytest.fixture(scope="module")
def list_run(tmp_path_factory):
    """The bundled examples, a missing spectrum and a file that is no
    spectrum, in one results file."""
    folder = tmp_path_factory.mktemp("results")
    (folder / "junk.dat").write_text("this is not a spectrum\n")
    words = (EXAMPLES[0] / "PARFILE").read_text().split()
    extra = [",".join([str(folder / "missing.dat")] + words[1:8]),
             ",".join([str(folder / "junk.dat")] + words[1:8])]
    done = batch("--list", write_list(folder, EXAMPLES, extra), "--results", "out.h5", "-j", 3,
                 cwd=folder)
    return folder, done


def test_refused_rows_keep_their_place_and_the_exit_status_says_so(list_run):
    folder, done = list_run
    assert done.returncode == 1, done.stderr
    assert not (folder / "out.h5.parts").exists()
    with h5py.File(folder / "out.h5", "r") as f:
        res = f["entry/results"]
        n = len(EXAMPLES)
        assert list(res["refused"][:]) == [0] * n + [1, 1]
        messages = [m.decode() for m in res["message"][n:]]
        assert "missing.dat" in messages[0]
        assert "junk.dat" in messages[1]
        for name in ("S", "HM", "R_peak"):
            assert np.isnan(res[name][n:]).all(), name
        assert np.isnan(f["entry/chi/chi"][n:]).all()
        assert np.isnan(f["entry/ft/ft_mod"][n:]).all()


def test_a_search_that_never_settles_is_a_refused_row_of_the_file(tmp_path):
    """A spectrum written with decimal commas reads as a noise the search
    never settles on: its row is refused, with a log of 100,000 passes that
    compresses far below its length, and the file is still written."""
    example = next(e for e in EXAMPLES if (e / "PARFILE").read_text().startswith("'ni_foil"))
    commas = tmp_path / "commas.dat"
    commas.write_text((example / "ni_foil.dat").read_text().replace(".", ","))
    words = (example / "PARFILE").read_text().split()
    done = batch("--list", write_list(tmp_path, [example], [",".join([str(commas)] + words[1:8])]),
                 "--results", "out.h5", "-j", 2, cwd=tmp_path)
    assert done.returncode == 1, done.stderr
    with h5py.File(tmp_path / "out.h5") as f:
        results = f["entry/results"]
        assert list(results["refused"][()]) == [0, 1]
        assert b"did not settle within 100000 passes" in results["message"][1]
        assert results["passes"][1] == 100000
        assert f["entry/process/log"][1].count(b" L=") == 100000
    assert not (tmp_path / "out.h5.parts").exists()


def test_plot_of_a_refused_spectrum_says_why(list_run):
    plot = pathlib.Path(os.environ.get(
        "CHIEXTRACT_PLOT_BIN", BUILD_DIR / "apps" / "chiextract-plot" / "chiextract-plot"))
    if not plot.exists():
        pytest.skip("this build has no chiextract-plot (it needs cairo)")
    folder, _ = list_run
    n = len(EXAMPLES)
    done = subprocess.run([str(plot), "out.h5", "--spectrum", str(n)], cwd=folder,
                          capture_output=True, timeout=120)
    assert done.returncode == 1
    assert b"was refused" in done.stderr and b"missing.dat" in done.stderr
    assert not (folder / f"out_{n}.png").exists()


@pytest.mark.parametrize("name, content, says", [
    ("absent.h5", None, b"absent.h5: no such file"),
    ("text.h5", b"spectrum\nfeo.dat\n", b"text.h5: it is not an HDF5 file"),
])
def test_plot_of_a_file_that_is_no_results_file_says_which(tmp_path, name, content, says):
    plot = pathlib.Path(os.environ.get(
        "CHIEXTRACT_PLOT_BIN", BUILD_DIR / "apps" / "chiextract-plot" / "chiextract-plot"))
    if not plot.exists():
        pytest.skip("this build has no chiextract-plot (it needs cairo)")
    if content is not None:
        (tmp_path / name).write_bytes(content)
    done = subprocess.run([str(plot), name, "--spectrum", "0"], cwd=tmp_path,
                          capture_output=True, timeout=120)
    assert done.returncode == 1
    assert says in done.stderr, done.stderr
    assert not list(tmp_path.glob("*.png"))


def test_values_print_as_the_programs_tables(list_run, tmp_path):
    folder, _ = list_run
    with h5py.File(folder / "out.h5", "r") as f:
        chi, ft, kw = f["entry/chi"], f["entry/ft"], f["entry/chikw"]
        assert chi["k"].ndim in (1, 2)
        for i, example in enumerate(EXAMPLES):
            run = run_program(example, tmp_path / example.name)
            k = row_values(chi["k"], i) if chi["k"].ndim == 2 else chi["k"][:]
            c = row_values(chi["chi"], i)
            k = k[:len(c)]
            made = {
                "CHI.DAT": table_text("", k, c),
                "BGR.DAT": table_text("", k, row_values(chi["background"], i)),
                "CHIKN.DAT": table_text("", kw["k_grid"][:len(c)], row_values(kw["chikw"], i)),
                "FT.DAT": table_text("", ft["r"][:], ft["ft_re"][i], ft["ft_im"][i],
                                     ft["ft_mod"][i]),
            }
            for table in TABLES:
                assert data_lines(made[table]) == data_lines(run.read(table).decode()), \
                    (example.name, table)
            assert f["entry/results/name"][i].decode() == example.name
            # the run's log and PARFILE, as the program leaves them
            assert f["entry/process/log"][i] == run.read("HISTORY.DAT")
            assert f["entry/process/parfiles"][i].decode().split()[1:] == \
                (example / "PARFILE").read_text().split()[1:8]


def test_nexus_layout_and_silx_default_plot(list_run):
    silx_nxdata = pytest.importorskip("silx.io.nxdata")
    folder, _ = list_run
    with h5py.File(folder / "out.h5", "r") as f:
        assert f.attrs["default"] == "entry"
        assert f["entry"].attrs["NX_class"] == "NXentry"
        assert f["entry/process"].attrs["NX_class"] == "NXprocess"
        assert f["entry/process/program"][()].decode() == "chiextract"
        # bit i of flags is the i-th name; a word's bit never changes
        assert list(f["entry/results/flags"].attrs["names"]) == [
            "lowR", "peak_at_edge", "S_floor", "S_large", "rough", "order",
            "lowR_high", "beyond_data", "e0_jump"]
        plot = silx_nxdata.get_default(f)
        assert plot is not None and plot.is_valid
        assert plot.signal.shape == f["entry/chi/chi"].shape
        for group in ("entry/chi", "entry/chikw", "entry/ft"):
            nx = silx_nxdata.NXdata(f[group])
            assert nx.is_valid, (group, nx.issues)
            assert nx.signal.shape[0] == len(EXAMPLES) + 2
        # stored as the tables: 32-bit floats, chunked and compressed
        d = f["entry/chi/chi"]
        assert d.dtype == np.float32 and d.compression == "gzip" and d.shuffle


def long_list(folder, copies):
    """The examples many times over (the batch names the folders apart)."""
    return write_list(folder, list(EXAMPLES) * copies)


def uninterrupted(folder, listed):
    done = batch("--list", listed, "--results", "whole.h5", "-j", 2, cwd=folder)
    assert done.returncode == 0, done.stderr
    return (folder / "whole.h5").read_bytes()


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGKILL])
def test_a_stopped_run_resumes_into_the_same_bytes(tmp_path, sig):
    listed = long_list(tmp_path, 60)
    whole = uninterrupted(tmp_path, listed)
    proc = subprocess.Popen([str(BATCH), "--quiet", "--list", str(listed), "--results",
                             "out.h5", "-j", "2"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    parts = tmp_path / "out.h5.parts"
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and not list(parts.glob("rows-*.part")):
        time.sleep(0.005)
    proc.send_signal(sig)
    proc.wait(timeout=60)
    if sig != signal.SIGKILL:
        # it says what is done and how to go on, quiet or not
        assert proc.returncode == 128 + sig
        said = proc.stderr.read().decode()
        by = "SIGINT (Ctrl-C)" if sig == signal.SIGINT else "SIGTERM"
        m = re.search(rf"Stopped by {re.escape(by)}: (\d+) of (\d+) spectra are done, kept in "
                      r"out\.h5\.parts/; the same command with --resume goes on from there", said)
        assert m, said
        # all may be done by then: the stop came before the gather
        assert 0 < int(m.group(1)) <= int(m.group(2)) == 60 * len(EXAMPLES)
    assert not (tmp_path / "out.h5").exists(), "a stopped run left a file under the final name"
    kept = list(parts.glob("rows-*.part"))
    assert kept
    done = batch("--list", listed, "--results", "out.h5", "-j", 3, "--resume", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "out.h5").read_bytes() == whole
    assert not parts.exists()


def test_shards_merge_into_the_file_of_a_local_run(tmp_path):
    listed = long_list(tmp_path, 20)
    whole = uninterrupted(tmp_path, listed)
    for i in range(3):
        done = batch("--list", listed, "--results", "out.h5", "--shard", f"{i}/3", "-j", 1,
                     cwd=tmp_path)
        assert done.returncode == 0, done.stderr
        assert not (tmp_path / "out.h5").exists()
    done = batch("--merge", "--results", "out.h5", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "out.h5").read_bytes() == whole


def test_merge_names_the_rows_a_missing_shard_holds(tmp_path):
    listed = long_list(tmp_path, 20)
    batch("--list", listed, "--results", "out.h5", "--shard", "0/2", cwd=tmp_path)
    done = batch("--merge", "--results", "out.h5", cwd=tmp_path)
    assert done.returncode != 0
    assert b"spectra 64 to 127 have no results" in done.stderr
    assert not (tmp_path / "out.h5").exists()


def test_folder_batch_draws_figures_only_when_asked(tmp_path):
    listed = write_list(tmp_path, EXAMPLES[:2])
    for args, drawn in ((["-o", "plain"], False), (["-o", "old", "--no-figures"], False),
                        (["-o", "drawn", "--figures"], True)):
        done = batch("--list", listed, *args, cwd=tmp_path)
        assert done.returncode == 0, done.stderr
        pngs = list((tmp_path / args[1]).glob("*/chiextract.png"))
        assert bool(pngs) == drawn, args


def test_a_results_file_holds_the_flags_the_folders_summary_names(tmp_path):
    """Every word the summary of a folder batch names is a bit of the
    results file of the same list (its names attribute tells which),
    lowR_high and beyond_data among them: FeO run to X2 = 1000 eV, past its
    data, with S = 1.8, which leaves the low-R level between 0.5 and 1 HM."""
    feo = next(e for e in EXAMPLES if e.name == "feo")
    listed = write_list(tmp_path, EXAMPLES, [f"{feo / 'feo.dat'},30,1000,50,800,0.5,2,1.8"])
    folders = batch("--list", listed, "-o", "folders", "--no-report", cwd=tmp_path)
    results = batch("--list", listed, "--results", "out.h5", cwd=tmp_path)
    assert folders.returncode == results.returncode == 0, (folders.stderr, results.stderr)
    with (tmp_path / "folders" / "summary.csv").open() as summary:
        said = [row["flags"].split() for row in csv.DictReader(summary)]
    with h5py.File(tmp_path / "out.h5", "r") as f:
        flags = f["entry/results/flags"]
        names = [n.decode() if isinstance(n, bytes) else n for n in flags.attrs["names"]]
        stored = [sorted(names[b] for b in range(len(names)) if int(v) >> b & 1) for v in flags[()]]
    assert stored == [sorted(words) for words in said]
    assert {"lowR_high", "beyond_data"} <= set(said[-1])
