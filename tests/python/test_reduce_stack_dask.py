"""reduce_stack on Dask arrays: Dask arrays back, nothing computed until
asked, and computed under a distributed.LocalCluster of worker processes
the same bits as reduce_stack on the numpy arrays, whatever the blocks (a
block of refusals only among them) and however energy is given."""

import numpy as np
import pytest

import chiextract
from conftest import EXAMPLES

da = pytest.importorskip("dask.array", reason="python3-dask runs the stack block by block")
distributed = pytest.importorskip("distributed", reason="python3-distributed runs the blocks on processes")


def stack():
    """40 noisy copies of the FeO example, and its parameters; rows 5 and
    16 to 20 hold a NaN (refused), so that with blocks of 7 the block of
    rows 14 to 20 is refused whole but for rows 14 and 15."""
    folder = next(p for p in EXAMPLES if p.name == "feo")
    sp = chiextract.read_spectrum(folder / "feo.dat")
    par = chiextract.read_parfile(folder / "PARFILE")
    par.pop("fname")
    rng = np.random.default_rng(0)
    mu = np.asarray(sp.mu)[None, :] * (1 + 0.001 * rng.standard_normal((40, len(sp.mu))))
    mu[5, 3] = np.nan
    mu[16:21, 10] = np.nan
    return np.asarray(sp.x), mu, par


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as c:
        yield c


def assert_same(numpy_result, dask_result):
    assert numpy_result.keys() == dask_result.keys()
    for key, expected in numpy_result.items():
        expected, got = np.asarray(expected), np.asarray(dask_result[key])
        assert got.shape == expected.shape, key
        if expected.dtype.kind == "f":
            # bit for bit, NaN where NaN
            assert np.array_equal(expected.view(np.uint32 if expected.itemsize == 4 else np.uint64),
                                  got.astype(expected.dtype).view(np.uint32 if expected.itemsize == 4 else np.uint64)), key
        else:
            assert list(expected) == list(got), key


@pytest.mark.parametrize("energy_as", ["numpy 1-D", "dask 1-D", "dask 2-D"])
def test_dask_arrays_on_a_cluster_of_processes_give_the_numpy_bits(client, energy_as):
    x, mu, par = stack()
    expected = chiextract.reduce_stack(x, mu, **par)
    energy = {"numpy 1-D": x, "dask 1-D": da.from_array(x, chunks=50),
              "dask 2-D": da.from_array(np.tile(x, (40, 1)), chunks=(7, 50))}[energy_as]
    lazy = chiextract.reduce_stack(energy, da.from_array(mu, chunks=(7, 50)), **par)
    assert all(isinstance(v, da.Array) for v in lazy.values())
    assert lazy["chikw"].chunks[0] == (7, 7, 7, 7, 7, 5)
    computed = dict(zip(lazy, client.compute(list(lazy.values()), sync=True)))
    assert_same(expected, computed)
    assert computed["refused"][16:21].all() and not computed["refused"][14:16].any()


def test_a_stack_that_is_not_2_d_is_refused():
    with pytest.raises(ValueError, match="2-D stack"):
        chiextract.reduce_stack(np.arange(10.0), da.zeros(10), x1=30, x2=800, xx1=50, xx2=750)
