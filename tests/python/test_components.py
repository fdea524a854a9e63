"""chiextract.pca and chiextract.lcf against other programs' numbers on the
same arrays: numpy's SVD, scipy's NNLS, and Larch's lincombo_fit on the
normalised XANES of a real series (the cyanobacteria series of Debian's
python-xraylarch-doc, prepared and reduced by our programs)."""

import h5py
import numpy as np
import pytest

import chiextract
import series_files

scipy_optimize = pytest.importorskip("scipy.optimize", reason="python3-scipy solves the same NNLS")


def mixtures(spectra=300, points=200, noise=1e-3, seed=5):
    """Three smooth standards and a series of their mixtures with noise."""
    rng = np.random.default_rng(seed)
    x = np.linspace(0, 1, points)
    edge = 1 / (1 + np.exp(-(x - 0.3) * 30))
    standards = np.array([edge, edge + 0.6 * np.exp(-((x - 0.33) / 0.05) ** 2), edge * (1 + 0.2 * np.cos(15 * x))])
    t = np.linspace(0, 1, spectra)[:, None]
    weights = np.hstack([(1 - t) ** 2, 2 * t * (1 - t), t * t])  # summing to 1
    return weights @ standards + noise * rng.standard_normal((spectra, points)), standards, weights


@pytest.fixture(scope="module")
def cyano(tmp_path_factory):
    if not series_files.CYANO.exists():
        pytest.skip("python-xraylarch-doc is not installed")
    return series_files.cyanobacteria_series(tmp_path_factory.mktemp("cyano"))


def xanes_matrix(out, lo, hi, name="norm"):
    with h5py.File(out, "r") as f:
        energy = f["entry/xanes/energy"][:]
        e0 = float(f["entry/results/e0"][0])
        keep = (energy >= e0 + lo) & (energy <= e0 + hi)
        return energy[keep], f["entry/xanes/" + name][:, keep].astype(float), e0


@pytest.mark.parametrize("shape", [(300, 200), (40, 400), (12, 60)])
def test_singular_values_are_numpys(shape):
    matrix, _, _ = mixtures(*shape)
    ours = chiextract.pca(matrix)["singular_values"]
    theirs = np.linalg.svd(matrix, compute_uv=False)
    np.testing.assert_allclose(ours, theirs, rtol=1e-9, atol=0)


def test_singular_values_of_a_real_series_are_numpys(cyano):
    _, out = cyano
    _, matrix, _ = xanes_matrix(out, -20, 60)
    p = chiextract.pca(matrix)
    np.testing.assert_allclose(p["singular_values"], np.linalg.svd(matrix, compute_uv=False), rtol=1e-9, atol=0)
    # the components are numpy's right singular vectors up to their sign
    _, _, vt = np.linalg.svd(matrix, full_matrices=False)
    n = p["n_components"]
    for k in range(n):
        np.testing.assert_allclose(np.abs(p["components"][k]), np.abs(vt[k]), atol=1e-9)
    np.testing.assert_allclose(p["scores"] @ p["components"], matrix, atol=3 * p["real_error"][n - 1] * 10)


def test_the_weights_are_scipys_nnls():
    matrix, standards, _ = mixtures(noise=0.02)
    # a standard the mixtures do not ask for, so that the bound holds some weights at 0
    extra = np.vstack([standards, np.linspace(0, 1, standards.shape[1]) ** 2])
    ours = chiextract.lcf(matrix, extra)["weights"]
    theirs = np.array([scipy_optimize.nnls(extra.T, y)[0] for y in matrix])
    assert (theirs == 0).any()
    np.testing.assert_allclose(ours, theirs, atol=1e-8, rtol=0)


def test_the_weights_of_a_real_series_are_scipys_nnls(cyano):
    prepared, out = cyano
    energy, matrix, _ = xanes_matrix(out, -20, 60)
    standards = np.array([np.interp(energy, *series_files.nor_columns(prepared / n)[:2])
                          for n in ("Au_foil", "Au3_Cl_aq", "Au_cyanide", "Au_sulphide")])
    ours = chiextract.lcf(matrix, standards)["weights"]
    theirs = np.array([scipy_optimize.nnls(standards.T, y)[0] for y in matrix])
    np.testing.assert_allclose(ours, theirs, atol=1e-8, rtol=0)


def test_the_weights_sum_to_one_and_go_negative_when_asked():
    matrix, standards, weights = mixtures(noise=0)
    summed = chiextract.lcf(matrix, standards, sum_to_one=True)
    np.testing.assert_allclose(summed["weights"].sum(axis=1), 1, atol=1e-12)
    np.testing.assert_allclose(summed["weights"], weights, atol=1e-10)
    shifted = matrix - 0.1 * standards[1]  # asks for weights below 0 at the ends
    free = chiextract.lcf(shifted, standards, allow_negative=True)["weights"]
    np.testing.assert_allclose(free, weights - [0, 0.1, 0], atol=1e-10)
    assert (chiextract.lcf(shifted, standards)["weights"] >= 0).all()


larch_fit = pytest.importorskip("larch.math.lincombo_fitting", reason="python3-xraylarch fits the same XANES")


@pytest.mark.parametrize("sum_to_one", [True, False])
def test_the_weights_of_a_real_series_agree_with_larch(cyano, sum_to_one):
    """The same standards (on their own energies: Larch puts them on the
    spectrum's), the same range, no energy shift, weights at least 0."""
    from larch import Group
    prepared, out = cyano
    energy, matrix, _ = xanes_matrix(out, -20, 60)
    names = ("Au_foil", "Au3_Cl_aq", "Au_cyanide")
    columns = [series_files.nor_columns(prepared / n) for n in names]
    groups = [Group(energy=e, norm=n, filename=name, label=name) for (e, n, _), name in zip(columns, names)]
    standards = np.array([np.interp(energy, e, n) for e, n, _ in columns])
    ours = chiextract.lcf(matrix, standards, sum_to_one=sum_to_one)
    for row, y in enumerate(matrix):
        theirs = larch_fit.lincombo_fit(Group(energy=energy, norm=y), groups, minvals=[0] * 3,
                                        xmin=energy[0], xmax=energy[-1], sum_to_one=sum_to_one)
        np.testing.assert_allclose(ours["weights"][row], list(theirs.weights.values()), atol=0.01,
                                   err_msg=f"spectrum {row}")
        assert ours["r_factor"][row] == pytest.approx(theirs.result.rfactor, rel=0.2, abs=1e-5)


def test_bad_arrays_are_refused_naming_them():
    matrix, standards, _ = mixtures(spectra=5)
    with pytest.raises(ValueError, match="not finite at \\[1, 3\\]"):
        bad = matrix.copy()
        bad[1, 3] = np.nan
        chiextract.pca(bad)
    with pytest.raises(ValueError, match="not independent"):
        chiextract.lcf(matrix, np.vstack([standards, standards[0] + standards[1]]))
    with pytest.raises(ValueError, match="components must be 1 to 5"):
        chiextract.pca(matrix, components=6)
    with pytest.raises(ValueError, match="rule"):
        chiextract.pca(matrix, rule="scree")
