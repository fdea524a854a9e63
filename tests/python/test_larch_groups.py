"""chiextract.from_larch and to_larch against Larch itself (Debian
python3-xraylarch): a group Larch read and normalised prepared for reduce,
with its E0 and ranges; our chi(k) taken into Larch's own transform; and
both without Larch installed."""

import subprocess
import sys

import numpy as np
import pytest

import chiextract
from conftest import SOURCE_DIR

RAW = SOURCE_DIR / "tests" / "data" / "raw"


@pytest.fixture(scope="module")
def larch():
    return pytest.importorskip("larch")


@pytest.fixture(scope="module")
def cu_group(larch):
    from larch.io import read_ascii
    from larch.xafs import pre_edge
    group = read_ascii(str(RAW / "cu_10k.xmu"), labels="energy mu")
    pre_edge(group)
    return group


def test_a_group_larch_normalised_is_prepared_with_its_own_norm_and_e0(cu_group):
    p = chiextract.from_larch(cu_group)
    assert p.e0 == pytest.approx(cu_group.e0, abs=1e-9)
    above = np.asarray(cu_group.energy) - cu_group.e0
    # the group's norm, kept as it is (to 32 bits), at the group's energies
    kept = np.interp(p.energy, above, cu_group.norm)
    assert np.max(np.abs(p.mu - kept)) < 1e-5
    r = chiextract.reduce(p.energy, p.mu, title=p.title, **p.parameters)
    assert 2.0 < r.R_peak < 2.6  # Cu metal's first shell, about 2.2 A before phase shifts


def test_a_group_with_mu_alone_is_normalised_over_its_own_ranges(larch, cu_group):
    bare = larch.Group(energy=cu_group.energy, mu=cu_group.mu, e0=cu_group.e0,
                       pre_edge_details=cu_group.pre_edge_details)
    p = chiextract.from_larch(bare)
    record = p.provenance
    details = cu_group.pre_edge_details
    assert record["options"]["pre"] == pytest.approx([details.pre1, details.pre2])
    assert record["options"]["post"] == pytest.approx([details.norm1, details.norm2])
    assert p.edge_step == pytest.approx(cu_group.edge_step, rel=0.02)


def test_a_group_without_e0_or_mu_is_refused(larch):
    with pytest.raises(ValueError, match="energy, e0 and mu or norm"):
        chiextract.from_larch(larch.Group(energy=np.arange(10.0), mu=np.arange(10.0)))


def test_our_chi_goes_into_larchs_transform(larch, cu_group):
    from larch.xafs import xftf
    p = chiextract.from_larch(cu_group)
    r = chiextract.reduce(p.energy, p.mu, title=p.title, **p.parameters)
    g = chiextract.to_larch(r)
    assert isinstance(g, larch.Group)
    for ours, theirs in (("k", "k"), ("chi", "chi"), ("background", "bkg"), ("r", "r"),
                         ("ft_mod", "chir_mag"), ("ft_re", "chir_re"), ("ft_im", "chir_im")):
        assert np.array_equal(getattr(g, theirs), getattr(r, ours)), theirs
    assert g.kweight == r.parameters["kpower"]
    xftf(g, kmin=float(r.window[0]), kmax=float(r.window[3]), dk=1, kweight=g.kweight,
         window="hanning")
    assert abs(g.r[np.argmax(g.chir_mag)] - r.R_peak) < 0.1


def test_without_larch_the_group_is_a_namespace():
    script = (
        "import sys; sys.modules['larch'] = None\n"
        "import chiextract\n"
        f"sp = chiextract.read_spectrum({str(SOURCE_DIR / 'examples' / 'feo' / 'feo.dat')!r})\n"
        "r = chiextract.reduce(sp.x, sp.mu, x1=30, x2=850, xx1=50, xx2=800)\n"
        "g = chiextract.to_larch(r)\n"
        "print(type(g).__name__, len(g.k) == r.nr, g.chir_mag is not None)\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=60)
    assert done.stdout.split() == ["SimpleNamespace", "True", "True"], done.stderr
