"""chiextract-batch F.h5 [selection] --results OUT.h5: a quick-scan series
from an HDF5 file made with h5py from a bundled raw spectrum (the fixtures
of the HDF5 reader's tests). Each row against chiextract-prep --spectrum N
and chiextract run on what it wrote; a spectrum holding NaN refused alone;
hostile selections refused with nothing left behind; the report page in
headless Chromium."""

import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import BUILD_DIR, PROGRAMS, SOURCE_DIR, TABLES, data_lines, row_values, table_text

h5py = pytest.importorskip("h5py")
sys.path.insert(0, str(SOURCE_DIR / "tests" / "readers" / "hdf5"))
import h5_fixtures as fx  # noqa: E402

BATCH = pathlib.Path(os.environ.get(
    "CHIEXTRACT_BATCH_BIN", BUILD_DIR / "apps" / "chiextract-batch" / "chiextract-batch"))
PREP = pathlib.Path(os.environ.get(
    "CHIEXTRACT_PREP_BIN", BUILD_DIR / "apps" / "chiextract-prep" / "chiextract-prep"))
TRANS = ["--trans", "data/I0", "data/I1"]


def run(program, *args, cwd):
    return subprocess.run([str(program), *map(str, args)], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600)


@pytest.fixture(scope="module")
def series(tmp_path_factory):
    folder = tmp_path_factory.mktemp("series")
    fx.nexus(folder / "q.h5")
    done = run(BATCH, "q.h5", *TRANS, "--time", "data/time", "--results", "out.h5", "-j", 3,
               cwd=folder)
    return folder, done


def test_rows_are_what_prep_and_the_program_make_of_each_spectrum(series):
    folder, done = series
    assert done.returncode == 0, done.stderr
    assert b"PARFILE chosen for the first" in done.stderr
    with h5py.File(folder / "out.h5", "r") as f:
        parfile = f["entry/process/parfile"][()].decode().split()
        assert f["entry/process/source"][()].decode() == "q.h5"
        assert len(f["entry/process/source_sha256"][()].decode()) == 64
        assert list(f["entry/results/time"][:]) == [0.5 * i for i in range(fx.SPECTRA)]
        assert f["entry/results/refused"][:].sum() == 0
        chi, ft, kw = f["entry/chi"], f["entry/ft"], f["entry/chikw"]
        for n in (0, fx.SPECTRA - 1):
            d = folder / f"prep{n}"
            prepped = run(PREP, "q.h5", *TRANS, "--spectrum", n, "--name", "s", "--dir", d, cwd=folder)
            assert prepped.returncode == 0, prepped.stdout
            (d / "PARFILE").write_text(" ".join(["'s.dat'"] + parfile[1:]) + "\n")
            ran = subprocess.run([str(PROGRAMS[False])], cwd=d, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=120)
            assert ran.returncode == 0, ran.stdout
            c = row_values(chi["chi"], n)
            made = {
                "CHI.DAT": table_text("", chi["k"][:len(c)], c),
                "BGR.DAT": table_text("", chi["k"][:len(c)], row_values(chi["background"], n)),
                "CHIKN.DAT": table_text("", kw["k_grid"][:len(c)], row_values(kw["chikw"], n)),
                "FT.DAT": table_text("", ft["r"][:], ft["ft_re"][n], ft["ft_im"][n], ft["ft_mod"][n]),
            }
            for table in TABLES:
                assert data_lines(made[table]) == data_lines((d / table).read_text()), (n, table)
            record = f["entry/process/prep"][n].decode()
            assert '"e0"' in record and "q.h5" in record
            assert np.isfinite(f["entry/results/e0"][n]) and f["entry/results/edge_step"][n] > 0


def test_a_spectrum_holding_nan_is_refused_and_the_others_done(tmp_path):
    path = fx.nexus_kev(tmp_path / "k.h5")
    with h5py.File(path, "r+") as f:
        f["entry/data/I1"][2, 40] = np.nan
    done = run(BATCH, "k.h5", *TRANS, "--results", "out.h5", cwd=tmp_path)
    assert done.returncode == 1, done.stderr
    with h5py.File(tmp_path / "out.h5", "r") as f:
        refused = list(f["entry/results/refused"][:])
        assert refused == [0, 0, 1, 0, 0]
        message = f["entry/results/message"][2].decode()
        assert "k.h5" in message and "data/I1" in message
        assert np.isnan(f["entry/ft/ft_mod"][2]).all()
        assert np.isfinite(f["entry/ft/ft_mod"][3]).all()


HOSTILE = [
    # what is wrong, the selection, words the message must hold
    ("a missing dataset", ["--trans", "data/I0", "data/nope"], ["q.h5", "entry", "data/nope"]),
    ("no such entry", ["--entry", "other", *TRANS], ["q.h5", "other"]),
    ("rows beyond the stack", [*TRANS, "--spectra", "50:60"], ["q.h5"]),
]


@pytest.mark.parametrize("what,options,words", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_a_bad_selection_leaves_no_results_file(tmp_path, what, options, words):
    fx.nexus(tmp_path / "q.h5")
    done = run(BATCH, "q.h5", *options, "--results", "out.h5", cwd=tmp_path)
    assert done.returncode != 0
    message = done.stderr.decode()
    for w in words:
        assert w in message, (what, message)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["q.h5"]


def test_not_an_hdf5_file_is_refused_naming_it(tmp_path):
    (tmp_path / "fake.h5").write_text("not hdf5\n")
    done = run(BATCH, "fake.h5", *TRANS, "--results", "out.h5", cwd=tmp_path)
    assert done.returncode != 0 and b"fake.h5" in done.stderr
    assert not (tmp_path / "out.h5").exists() and not (tmp_path / "out.h5.parts").exists()


def test_report_page_draws_its_heat_maps_in_a_browser(series, tmp_path):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        pytest.skip("chromium is not installed (.ci/run installs it)")
    folder, _ = series
    page = folder / "out.report.html"
    text = page.read_text()
    assert "http:" not in text and "https:" not in text and " src=" not in text
    chrome = [chromium, "--headless", "--disable-gpu", "--no-sandbox",
              f"--user-data-dir={tmp_path / 'chrome'}", "--window-size=1300,1000"]
    # Chromium runs without the sanitizer runtime the sanitizer runs preload
    # for the interpreter (it hangs under it).
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    dom = subprocess.run(chrome + ["--dump-dom", page.as_uri()], capture_output=True,
                         timeout=300, env=env).stdout.decode()
    # both maps drawn by the page's script: one band per spectrum here
    assert dom.count(f'data-drawn="{fx.SPECTRA}x') == 2, dom[:2000]
    assert f"{fx.SPECTRA} of {fx.SPECTRA} rows shown" in dom
    # the series has a time (0.5 s a spectrum): the trends and the maps' rows run against it
    assert dom.count('class="xt">time</text>') == 5 and "spectrum number" not in dom
    assert '"yl":"time","yv":["0","0.5","1","1.5","2"]' in text
    shot = tmp_path / "shot.png"
    subprocess.run(chrome + [f"--screenshot={shot}", page.as_uri()], capture_output=True, timeout=300,
                   env=env)
    import matplotlib.image
    pixels = matplotlib.image.imread(shot)
    # the k^2 chi map (left) and the |FT| map (right) at the top of the page
    for left, right in ((90, 560), (670, 1140)):
        area = (pixels[120:390, left:right, :3] * 255).astype(np.uint8).reshape(-1, 3)
        assert len(np.unique(area, axis=0)) > 40, (left, right)


PLOT = pathlib.Path(os.environ.get(
    "CHIEXTRACT_PLOT_BIN", BUILD_DIR / "apps" / "chiextract-plot" / "chiextract-plot"))


def test_plot_draws_one_spectrum_of_the_results_file(series, tmp_path):
    if not PLOT.exists():
        pytest.skip("this build has no chiextract-plot (it needs cairo)")
    folder, _ = series
    shutil.copy(folder / "out.h5", tmp_path / "out.h5")
    done = run(PLOT, "out.h5", "--spectrum", 3, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    import matplotlib.image
    pixels = matplotlib.image.imread(tmp_path / "out_3.png")
    assert pixels.shape[:2] == (1000, 1200)
    # each of the four panels of the run holds a drawn curve, not a blank frame
    for top, left in ((60, 80), (60, 680), (390, 80), (390, 680)):
        area = (pixels[top:top + 240, left:left + 500, :3] * 255).astype(np.uint8).reshape(-1, 3)
        assert len(np.unique(area, axis=0)) > 20, (top, left)
    for args, words in (((fx.SPECTRA,), [b"out.h5", b"0 to %d" % (fx.SPECTRA - 1)]), ((), [b"--spectrum"])):
        done = run(PLOT, "out.h5", *(["--spectrum", *args] if args else []), cwd=tmp_path)
        assert done.returncode == 1
        for w in words:
            assert w in done.stderr, done.stderr
