"""A quick-scan series calibrated on its reference foil, and what the results
file holds of its energy scale: the real quick scan of APS10BM_2019.dat
with its Mn foil (the HDF5 fixtures), each spectrum read by a monochromator
off by a known drift. chiextract-batch --ref (an HDF5 stack, followed or
not; a folder of column files) and chiextract-prep --ref (HDF5 --spectrum
N; files each on its own, then a list batch) must take the drifts out;
a foil without an edge refuses its row alone, naming its figures; a series
of two phases flags the rows whose E0 jumps; /entry/xanes holds every
spectrum's normalised XANES on one grid, read back by h5py against each
spectrum's own NAME.nor; --resume takes up parts only of the same
calibration."""

import json
import os
import pathlib
import sys

import numpy as np
import pytest

from conftest import BUILD_DIR, SOURCE_DIR

h5py = pytest.importorskip("h5py")
sys.path.insert(0, str(SOURCE_DIR / "tests" / "readers" / "hdf5"))
import h5_fixtures as fx  # noqa: E402
from test_results_series import BATCH, PREP, run  # noqa: E402

DRIFTS = [0.0, 0.3, -0.7, 1.2, 2.5, -1.9, 0.05, -0.45, 1.6, -1.1]
MN_EDGE = 6539.0  # the Mn K edge, as tables give it
TOLERANCE = 0.05  # eV
SELECTION = ["--energy", "data/energy", "--trans", "data/I0", "data/I1"]
FOIL = ["--ref", "data/I1", "data/I2"]


def results(path):
    with h5py.File(path, "r") as f:
        out = {name: f["entry/results/" + name][()] for name in ("energy_shift", "e0", "flags", "refused")}
        out["message"] = [m.decode() for m in f["entry/results/message"][()]]
        out["prep"] = [json.loads(p) if p else None for p in f["entry/process/prep"][()]]
    return out


def expected_shifts(first_shift):
    """Each spectrum's shift when the first gets `first_shift`: a spectrum
    read d eV high is shifted d eV down."""
    return first_shift + DRIFTS[0] - np.array(DRIFTS)


@pytest.fixture(scope="module")
def drifted(tmp_path_factory):
    folder = tmp_path_factory.mktemp("drifted")
    fx.drifted(folder / "d.h5", DRIFTS)
    return folder


RUNS = [
    # what, the options besides the selection, where the first foil's edge goes
    ("on the foil's tabulated edge", [*FOIL, "--ref-e0", str(MN_EDGE)], "tabulated"),
    ("aligned on the first spectrum's foil", FOIL, "first"),
    ("followed, on the tabulated edge", [*FOIL, "--ref-e0", str(MN_EDGE), "--follow", "--idle", "1"], "tabulated"),
]


@pytest.mark.parametrize("what,options,target", RUNS, ids=[r[0] for r in RUNS])
def test_the_drifts_of_a_series_come_back_as_its_shifts(drifted, tmp_path, what, options, target):
    out = tmp_path / "out.h5"
    done = run(BATCH, drifted / "d.h5", *SELECTION, *options, "--results", out, "--no-report", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    r = results(out)
    first = r["prep"][0]["calibration"]
    assert first["formula"] == "ln(I1/I2)" and first["ref"] == ["data/I1", "data/I2"]
    assert "largest derivative" in first["how"]
    if target == "tabulated":
        assert first["edge_at"] == MN_EDGE and "--ref-e0" in first["edge_at_how"]
        # The foil's edge as measured lies near 6537.5 eV on this beamline's scale.
        assert abs(first["reference_edge"] - 6537.5) < 0.5
        want = expected_shifts(MN_EDGE - first["reference_edge"])
    else:
        assert first["energy_shift"] == 0 and "first spectrum" in first["edge_at_how"]
        want = expected_shifts(0.0)
    assert np.abs(r["energy_shift"] - want).max() < TOLERANCE, r["energy_shift"] - want
    # Each row's record holds its own shift and where its edge went.
    for row, record in enumerate(r["prep"]):
        assert record["calibration"]["energy_shift"] == pytest.approx(r["energy_shift"][row], abs=1e-4)
        assert record["calibration"]["edge_at"] == first["edge_at"]
    # Calibrated, the sample's E0 no longer follows the monochromator: the
    # drifts span 4.4 eV, the E0s a few tenths.
    assert np.ptp(r["e0"]) < 0.3, r["e0"]


def test_a_folder_of_column_files_is_calibrated_on_their_foil_columns(tmp_path):
    energy, i0, i1, i2 = fx.drifted_counts(DRIFTS)
    (tmp_path / "in").mkdir()
    for k in range(len(DRIFTS)):
        text = fx.columns_text(energy, i0[k], i1[k], i2[k]).replace("# energy i0 i1", "# energy i0 i1 i2")
        (tmp_path / "in" / f"scan{k:02d}.dat").write_text(text)
    done = run(BATCH, "in", "--trans", "i0", "i1", "--ref", "i1", "i2", "--ref-e0", MN_EDGE,
               "--results", "out.h5", "--no-report", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    r = results(tmp_path / "out.h5")
    first = r["prep"][0]["calibration"]
    assert np.abs(r["energy_shift"] - expected_shifts(MN_EDGE - first["reference_edge"])).max() < TOLERANCE


def test_prep_calibrates_one_spectrum_of_the_series_as_the_batch_does(drifted, tmp_path):
    batch = tmp_path / "out.h5"
    assert run(BATCH, drifted / "d.h5", *SELECTION, *FOIL, "--results", batch, "--no-report",
               cwd=tmp_path).returncode == 0
    done = run(PREP, drifted / "d.h5", *SELECTION, *FOIL, "--spectrum", 5, "--name", "s5", cwd=tmp_path)
    assert done.returncode == 0, done.stdout
    assert b"Calibrated on the reference foil, mu = ln(I1/I2)" in done.stdout
    record = json.loads((tmp_path / "s5.prep.json").read_text())
    assert record["calibration"] == results(batch)["prep"][5]["calibration"]
    assert record["options"]["ref"] == ["data/I1", "data/I2"]


def test_prep_each_on_its_own_aligns_the_files_on_the_first_and_the_list_keeps_the_shifts(tmp_path):
    energy, i0, i1, i2 = fx.drifted_counts(DRIFTS[:4])
    names = []
    for k in range(4):
        names.append(f"scan{k}.dat")
        text = fx.columns_text(energy, i0[k], i1[k], i2[k]).replace("# energy i0 i1", "# energy i0 i1 i2")
        (tmp_path / names[-1]).write_text(text)
    done = run(PREP, "--trans", "i0", "i1", "--ref", "i1", "i2", "--dir", "prepared", *names, cwd=tmp_path)
    assert done.returncode == 0, done.stdout
    done = run(BATCH, "--list", "prepared/spectra.csv", "--results", "out.h5", "--no-report", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    r = results(tmp_path / "out.h5")
    assert np.abs(r["energy_shift"] - expected_shifts(0.0)[:4]).max() < TOLERANCE
    with h5py.File(tmp_path / "out.h5", "r") as f:
        assert f["entry/xanes/norm"].shape[0] == 4 and np.isfinite(f["entry/xanes/flat"][1]).any()


def test_a_foil_without_an_edge_refuses_its_row_naming_its_figures(tmp_path):
    fx.drifted(tmp_path / "d.h5", DRIFTS[:6])
    with h5py.File(tmp_path / "d.h5", "r+") as f:
        i1 = f["entry/data/I1"][3]
        rng = np.random.default_rng(11)
        f["entry/data/I2"][3] = i1 * 0.4 * (1 + rng.normal(0, 1e-3, i1.size))  # a chamber that saw no foil
    done = run(BATCH, "d.h5", *SELECTION, *FOIL, "--results", "out.h5", "--no-report", cwd=tmp_path)
    assert done.returncode == 1, done.stderr
    r = results(tmp_path / "out.h5")
    assert list(r["refused"]) == [0, 0, 0, 1, 0, 0]
    message = r["message"][3]
    for words in ("d.h5", "spectrum 3", "reference foil (--ref I1 I2", "shows no clear edge", "edge step",
                  "times the noise of its points"):
        assert words in message, message
    assert np.isnan(r["energy_shift"][3]) and np.isfinite(r["energy_shift"][[0, 1, 2, 4, 5]]).all()
    with h5py.File(tmp_path / "out.h5", "r") as f:
        assert np.isnan(f["entry/xanes/norm"][3]).all()


def test_force_calibrates_where_the_batch_refuses_and_each_row_says_so(drifted, tmp_path):
    # --ref-e0 of another edge (6600 eV for the Mn foil at 6537.5): refused,
    # naming --force, which the batch takes; with it every spectrum is
    # shifted the 62 eV asked, and its row's message says why and how.
    out = tmp_path / "out.h5"
    asked = [BATCH, drifted / "d.h5", *SELECTION, *FOIL, "--ref-e0", "6600", "--results", out, "--no-report"]
    refused = run(*asked, cwd=tmp_path)
    assert refused.returncode != 0
    assert b"(--force applies the calibration anyway)" in refused.stderr, refused.stderr
    forced = run(*asked, "--force", cwd=tmp_path)
    assert forced.returncode == 0, forced.stderr
    r = results(out)
    first = r["prep"][0]["calibration"]
    np.testing.assert_allclose(r["energy_shift"], expected_shifts(6600 - first["reference_edge"]), atol=TOLERANCE)
    for message in r["message"]:
        for words in ("the reference edge found at", "from --ref-e0 6600", "Applied as --force asks"):
            assert words in message, message


def jumps_of(e0, limit=1.0, neighbours=10):
    """The rows whose E0 departs by more than `limit` from the median of
    their `neighbours` nearest rows' (as many before as after, more on one
    side at the ends)."""
    n, out = len(e0), []
    for j in range(n):
        lo = min(max(0, j - neighbours // 2), n - 1 - neighbours)
        near = [e0[m] for m in range(lo, lo + neighbours + 1) if m != j]
        out.append(abs(e0[j] - np.median(near)) > limit)
    return out


def test_a_series_of_two_phases_flags_the_rows_whose_e0_jumps_and_says_how_to_hold_it(tmp_path):
    fx.two_phases(tmp_path / "t.h5")
    done = run(BATCH, "t.h5", *SELECTION, "--results", "out.h5", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    with h5py.File(tmp_path / "out.h5", "r") as f:
        flags = f["entry/results/flags"]
        bit = [n.decode() if isinstance(n, bytes) else n for n in flags.attrs["names"]].index("e0_jump")
        jumped = [bool(v >> bit & 1) for v in flags[()]]
        e0 = f["entry/results/e0"][()]
    # The found E0 steps down by more than 2 eV half way, where the second
    # phase's edge takes the largest derivative.
    assert np.ptp(e0) > 2.0
    assert jumped == jumps_of(e0) and 0 < sum(jumped) <= 4
    page = (tmp_path / "out.report.html").read_text()
    assert "flagged e0_jump" in page and "--e0 first" in page and "--e0 ref" in page
    # Held at the first spectrum's E0, no row jumps.
    done = run(BATCH, "t.h5", *SELECTION, "--e0", "first", "--results", "held.h5", "--no-report", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    with h5py.File(tmp_path / "held.h5", "r") as f:
        assert np.ptp(f["entry/results/e0"][()]) == 0
        assert not any(int(v) >> bit & 1 for v in f["entry/results/flags"][()])


def test_e0_held_on_the_reference_edge_moves_with_the_calibration(drifted, tmp_path):
    done = run(BATCH, drifted / "d.h5", *SELECTION, *FOIL, "--e0", "ref", "--results", "out.h5", "--no-report",
               cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    r = results(tmp_path / "out.h5")
    offset = r["prep"][0]["calibration"]["e0_offset"]
    edge = r["prep"][0]["calibration"]["edge_at"]
    # Every E0 is the calibrated edge plus the first spectrum's offset.
    assert np.abs(r["e0"] - np.float32(edge + offset)).max() < 1e-3
    assert r["prep"][4]["e0_found"] is None and r["prep"][4]["calibration"]["e0_offset"] == offset


def test_xanes_are_every_spectrum_s_own_on_one_calibrated_grid(drifted, tmp_path):
    done = run(BATCH, drifted / "d.h5", *SELECTION, *FOIL, "--results", "out.h5", "--no-report", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    with h5py.File(tmp_path / "out.h5", "r") as f:
        x = f["entry/xanes"]
        assert x.attrs["NX_class"] == "NXdata" and x.attrs["signal"] == "flat"
        assert list(x.attrs["axes"]) == [".", "energy"]
        assert "first spectrum" in x.attrs["grid"]
        energy, norm, flat = x["energy"][()], x["norm"][()], x["flat"][()]
        assert x["energy"].dtype == np.float64 and x["energy"].attrs["units"] == "eV"
        assert norm.dtype == np.float32 and norm.shape == flat.shape == (len(DRIFTS), energy.size)
    assert np.all(np.diff(energy) > 0)
    for n in (0, 4, 5):
        assert run(PREP, drifted / "d.h5", *SELECTION, *FOIL, "--spectrum", n, "--name", f"s{n}",
                   cwd=tmp_path).returncode == 0
        own = np.loadtxt(tmp_path / f"s{n}.nor")  # energy mu pre post norm flat dflat
        if n == 0:
            assert np.array_equal(energy, own[:, 0])  # the grid is the first spectrum's calibrated energies
        inside = (energy >= own[0, 0]) & (energy <= own[-1, 0])
        for column, values in ((4, norm[n]), (5, flat[n])):
            want = np.interp(energy[inside], own[:, 0], own[:, column]).astype(np.float32)
            assert np.abs(values[inside] - want).max() < 1e-5
        assert np.isnan(norm[n][~inside]).all() and np.isfinite(norm[n][inside]).all()


def test_resume_takes_up_parts_only_of_the_same_calibration(drifted, tmp_path):
    # A shard's parts of a series calibrated on 6539 eV, then the whole run
    # resumed with the foils on 6540 eV: none of those parts may be taken.
    base = [drifted / "d.h5", *SELECTION, *FOIL, "--results", "out.h5", "--no-report"]
    assert run(BATCH, *base, "--ref-e0", MN_EDGE, "--shard", "0/2", cwd=tmp_path).returncode == 0
    assert any((tmp_path / "out.h5.parts").iterdir())
    done = run(BATCH, *base, "--ref-e0", MN_EDGE + 1, "--resume", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    resumed = results(tmp_path / "out.h5")
    fresh_dir = tmp_path / "fresh"
    fresh_dir.mkdir()
    assert run(BATCH, *base, "--ref-e0", MN_EDGE + 1, cwd=fresh_dir).returncode == 0
    assert np.array_equal(resumed["energy_shift"], results(fresh_dir / "out.h5")["energy_shift"])
    # E0 held otherwise: a shard's parts with E0 found are not taken either.
    assert run(BATCH, *base, "--shard", "0/2", cwd=tmp_path).returncode == 0
    assert run(BATCH, *base, "--e0", "ref", "--resume", cwd=tmp_path).returncode == 0
    assert np.ptp(results(tmp_path / "out.h5")["e0"]) < 1e-3  # held on the calibrated foil's edge
    assert np.ptp(resumed["e0"]) > 0.01  # found anew in each spectrum


def test_a_results_file_written_before_calibration_still_reads(drifted, tmp_path):
    done = run(BATCH, drifted / "d.h5", *SELECTION, "--results", "out.h5", "--no-report", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    with h5py.File(tmp_path / "out.h5", "r+") as f:
        # Without a foil every shift is 0; an older file has neither.
        assert (f["entry/results/energy_shift"][()] == 0).all()
        del f["entry/results/energy_shift"]
        del f["entry/xanes"]
    plot = os.environ.get("CHIEXTRACT_PLOT_BIN", BUILD_DIR / "apps" / "chiextract-plot" / "chiextract-plot")
    if pathlib.Path(plot).exists():
        shown = run(plot, "out.h5", "--spectrum", 2, "-o", "two.png", cwd=tmp_path)
        assert shown.returncode == 0, shown.stderr
