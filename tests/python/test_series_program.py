"""chiextract-series end to end: the real programs on a real series (the
cyanobacteria series of Debian's python-xraylarch-doc, prepared and
reduced by chiextract-prep and chiextract-batch), what it prints, what it
writes into OUT.h5 (read back with h5py), and what it refuses."""

import os
import pathlib
import shutil
import subprocess

import h5py
import numpy as np
import pytest

import series_files
from series_files import program, run

SERIES = program("chiextract-series")
RAW = series_files.SOURCE / "tests" / "data" / "raw"


@pytest.fixture(scope="module")
def cyano(tmp_path_factory):
    if not series_files.CYANO.exists():
        pytest.skip("python-xraylarch-doc is not installed")
    return series_files.cyanobacteria_series(tmp_path_factory.mktemp("cyano"))


@pytest.fixture
def series(cyano, tmp_path):
    """A copy of the series' OUT.h5 in tmp_path, with the prepared folders."""
    prepared, out = cyano
    copy = tmp_path / "cyano.h5"
    shutil.copy(out, copy)
    return prepared, copy


def test_pca_target_and_lcf_are_written_into_the_results_file(series):
    prepared, out = series
    project = f"{series_files.CYANO}:Au3 Cl aq"
    done = run(SERIES, out, "--pca", "--target", prepared / "Au_foil", project, prepared / "Au_cyanide",
               "--lcf", prepared / "Au_foil", project, "row:7", "--xanes", "-20", "60")
    assert "8 spectra, xanes/flat over" in done.stdout
    assert "significant components:" in done.stdout and "decided by the minimum of the indicator function" in done.stdout
    with h5py.File(out, "r") as f:
        energy = f["entry/xanes/energy"][:]
        e0 = float(f["entry/results/e0"][0])
        keep = (energy >= e0 - 20) & (energy <= e0 + 60)
        flat = f["entry/xanes/flat"][:, keep].astype(float)
        pca, lcf = f["entry/pca"], f["entry/lcf"]
        assert pca.attrs["NX_class"] == "NXprocess" and lcf.attrs["NX_class"] == "NXprocess"
        assert pca["program"][()].decode() == "chiextract-series"
        np.testing.assert_array_equal(pca["axis"][:], energy[keep])
        np.testing.assert_allclose(pca["singular_values"][:], np.linalg.svd(flat, compute_uv=False), rtol=1e-9)
        n = int(pca["n_components"][()])
        assert pca["n_components"].shape == ()
        assert pca["components"].shape == (n, keep.sum()) and pca["scores"].shape == (8, n)
        assert pca["ind"].shape == (7,) and pca["variance"][:].sum() == pytest.approx(1)
        assert [t.decode() for t in pca["targets"][:]] == [str(prepared / "Au_foil"), project, str(prepared / "Au_cyanide")]
        assert (pca["target_spoil"][:] > 0).all()
        assert [r.decode() for r in lcf["references"][:]] == [str(prepared / "Au_foil"), project, "row:7"]
        w, sigma = lcf["weights"][:], lcf["weights_sigma"][:]
        assert w.shape == sigma.shape == (8, 3) and (w >= 0).all() and (sigma > 0).all()
        # row 7 is its own standard
        np.testing.assert_allclose(w[7], [0, 0, 1], atol=1e-9)
        model = w @ lcf["standards"][:]
        np.testing.assert_allclose(lcf["residual"][:], flat - model, atol=1e-6)
        # row 7 fitted by itself has an r_factor of ~1e-32: rounding noise whose digits
        # hang on the order of the sums (numpy's and ours, the machine's BLAS); an
        # atol of 1e-20 lies far below the other rows' ~1e-5
        np.testing.assert_allclose(lcf["r_factor"][:], ((flat - model) ** 2).sum(1) / (flat ** 2).sum(1),
                                   rtol=1e-6, atol=1e-20)
        # the time series goes from Au(III) to Au(0)
        assert w[0, 1] > w[0, 0] and w[6, 0] > w[0, 0]


def test_rows_without_values_are_left_out_and_listed(series):
    _, out = series
    with h5py.File(out, "a") as f:
        f["entry/xanes/flat"][3, 40] = np.nan
    done = run(SERIES, out, "--pca", "--components", "2", "--no-report")
    assert "1 of the 8 spectra are left out" in done.stderr and " 3 (7.03)" in done.stderr
    with h5py.File(out, "r") as f:
        assert list(f["entry/pca/used"][:]) == [1, 1, 1, 0, 1, 1, 1, 1]
        assert np.isnan(f["entry/pca/scores"][3]).all() and np.isfinite(f["entry/pca/scores"][4]).all()
        assert int(f["entry/pca/n_components"][()]) == 2


def test_refusals_name_what_is_wrong(series, tmp_path):
    prepared, out = series
    pt = tmp_path / "pt"
    run(program("chiextract-prep"), "--trans", "i0", "itrans", RAW / "pt_metal_rt.xdi", "--dir", pt)
    old = tmp_path / "old.h5"
    shutil.copy(out, old)
    with h5py.File(old, "a") as f:
        del f["entry/xanes"]
    cases = [
        (["--pca", "--xanes", "0", "1"], "fewer than 10"),
        (["--lcf", pt], "more than 20 eV apart, another edge"),
        (["--lcf", prepared / "20", "--xanes", "-20", "800"], "covers"),
        (["--pca", "--components", "9"], "have at most 8 components"),
        (["--lcf", "row:99"], "names no spectrum"),
        (["--lcf", prepared / "Au_foil", prepared / "Au_foil"], "not independent"),
        (["--lcf", "nowhere"], "is neither a folder"),
        (["--target", f"{series_files.CYANO}:no such group"], "no such group"),
    ]
    before = out.read_bytes()
    for args, message in cases:
        done = run(SERIES, out, *args, check=False)
        assert done.returncode == 1, (args, done.stdout, done.stderr)
        assert message in done.stderr, (args, done.stderr)
        assert out.read_bytes() == before, args
    done = run(SERIES, old, "--pca", check=False)
    assert done.returncode == 1 and "run the batch again" in done.stderr
    done = run(SERIES, out, check=False)
    assert done.returncode == 2 and "--pca" in done.stderr


def test_chi_ranges_are_fitted_on_the_k_grid(series):
    prepared, out = series
    run(SERIES, out, "--pca", "--chi", "3", "10", "--kpower", "2", "--no-report")
    run(SERIES, out, "--lcf", "row:0", "row:7", "--chi", "3", "10", "--no-report")
    with h5py.File(out, "r") as f:
        k = f["entry/chi/k"][:].astype(float)
        keep = (k >= 3) & (k <= 10)
        chi = f["entry/chi/chi"][:, keep].astype(float) * k[keep] ** 2
        np.testing.assert_allclose(f["entry/pca/singular_values"][:], np.linalg.svd(chi, compute_uv=False), rtol=1e-9)
        assert f["entry/pca/axis"].attrs["units"] == "1/angstrom"
        np.testing.assert_allclose(f["entry/lcf/weights"][0], [1, 0], atol=1e-9)
    # folders as standards: each reduced with its own PARFILE, k^3 chi(k) on the series' k
    run(SERIES, out, "--lcf", prepared / "Au_foil", prepared / "Au3_Cl_aq", "--chi", "3", "10", "--kpower", "3",
        "--no-report")
    import chiextract
    standards = []
    for name in ("Au_foil", "Au3_Cl_aq"):
        par = chiextract.read_parfile(prepared / name / "PARFILE")
        sp = chiextract.read_spectrum(prepared / name / par.pop("fname"))
        r = chiextract.reduce(sp.x, sp.mu, **par)
        standards.append([r.chi[np.flatnonzero(r.k == np.float32(v))[0]] * float(v) ** 3 for v in k[keep]])
    chi3 = chi / k[keep] ** 2 * k[keep] ** 3
    with h5py.File(out, "r") as f:
        np.testing.assert_allclose(f["entry/lcf/standards"][:], standards, rtol=1e-12)
        np.testing.assert_allclose(f["entry/lcf/weights"][:], chiextract.lcf(chi3, np.array(standards))["weights"],
                                   atol=1e-9)
    done = run(SERIES, out, "--lcf", prepared / "Au_foil", "--chi", "3", "15", check=False)
    assert done.returncode == 1 and "(its analysis range), not the range's 3 to" in done.stderr


def chromium_dom_and_shot(page, tmp_path):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        pytest.skip("chromium is not installed (the test command installs it)")
    chrome = [chromium, "--headless", "--disable-gpu", "--no-sandbox",
              f"--user-data-dir={tmp_path / 'chrome'}", "--window-size=1300,2600"]
    # Chromium runs without the sanitizer runtime the sanitizer runs preload
    # for the interpreter (it hangs under it).
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    dom = subprocess.run(chrome + ["--dump-dom", page.as_uri()], capture_output=True, timeout=300, env=env).stdout.decode()
    shot = tmp_path / "shot.png"
    subprocess.run(chrome + [f"--screenshot={shot}", page.as_uri()], capture_output=True, timeout=300, env=env)
    import matplotlib.image
    return dom, (matplotlib.image.imread(shot)[:, :, :3] * 255).round().astype(np.uint8)


def test_report_page_draws_the_components_in_a_browser(series, tmp_path):
    prepared, out = series
    run(SERIES, out, "--pca", "--target", prepared / "Au_foil", "--xanes", "-20", "60")
    run(SERIES, out, "--lcf", prepared / "Au_foil", prepared / "Au3_Cl_aq", prepared / "Au_cyanide",
        "--xanes", "-20", "60")
    page = out.with_suffix(".report.html")
    dom, pixels = chromium_dom_and_shot(page, tmp_path)
    with h5py.File(out, "r") as f:
        n = int(f["entry/pca/n_components"][()])
        points = f["entry/lcf/axis"].shape[0]
    assert "PCA: singular values, %d significant (IND)" % n in dom
    assert dom.count('class="ttl">PCA: score of component') == min(n, 4)
    assert "prepared/Au_foil" in dom and "SPOIL" in dom
    # one line and one band of +- sigma per standard, and the map of residuals drawn by the script
    assert dom.count('class="weight"') == 3 and dom.count('class="sigma"') == 3
    assert f'data-drawn="8x{points}"' in dom
    # the third standard's green (#1b9e77) is drawn only by the weights' figure
    green = np.all(np.abs(pixels.astype(int) - [27, 158, 119]) <= 8, axis=2)
    assert green.sum() > 100


PLOT = program("chiextract-plot")


def test_plot_draws_a_spectrum_with_its_fit_and_its_standards(series):
    if not pathlib.Path(PLOT).exists():
        pytest.skip("this build has no chiextract-plot (it needs cairo)")
    prepared, out = series
    run(SERIES, out, "--lcf", prepared / "Au_foil", prepared / "Au3_Cl_aq", "--xanes", "-20", "60", "--no-report")
    done = run(PLOT, out, "--spectrum", 2, cwd=out.parent)
    assert "cyano_2_lcf.png" in done.stdout
    import matplotlib.image
    pixels = (matplotlib.image.imread(out.parent / "cyano_2_lcf.png")[:, :, :3] * 255).round().astype(np.uint8)
    assert pixels.shape[:2] == (1000, 1200)
    # both panels hold curves: the fit's vermillion and a standard's blue above, the residual below
    top, bottom = pixels[70:460], pixels[550:940]
    vermillion = np.all(np.abs(top.astype(int) - [213, 94, 0]) <= 30, axis=2).sum()
    blue = np.all(np.abs(top.astype(int) - [0, 114, 178]) <= 30, axis=2).sum()
    assert vermillion > 300 and blue > 300, (vermillion, blue)
    assert (bottom.min(axis=2) < 60).sum() > 1000
    # -o names both figures
    run(PLOT, out, "--spectrum", 2, "-o", "fig.svg", cwd=out.parent)
    assert (out.parent / "fig.svg").exists() and (out.parent / "fig_lcf.svg").exists()
    # a row left out of the fits has no such figure, and is told so
    with h5py.File(out, "a") as f:
        f["entry/xanes/flat"][5, :] = np.nan
    run(SERIES, out, "--lcf", prepared / "Au_foil", "--xanes", "-20", "60", "--no-report")
    done = run(PLOT, out, "--spectrum", 5, cwd=out.parent)
    assert "left out of the linear combinations" in done.stderr
    assert not (out.parent / "cyano_5_lcf.png").exists()


def test_every_option_of_the_help_is_in_the_man_page():
    import re
    done = run(SERIES, "--help")
    options = set(re.findall(r"(--[a-z][a-z0-9-]+)", done.stdout))
    page = (series_files.SOURCE / "man" / "chiextract-series.1").read_text().replace("\\-", "-")
    assert {"--pca", "--target", "--lcf", "--sum-to-one", "--allow-negative", "--xanes", "--chi"} <= options
    assert not [o for o in options if o not in page]
