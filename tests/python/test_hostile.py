"""Finite but hostile spectra and parameters through the module: each gives
a Reduction or a Refused, never a crash (the sanitize preset runs this too),
and reduce_many gives the same outcome on many threads."""

import numpy as np

import chiextract


def hostile_cases(seed=20261224, count=120):
    rng = np.random.default_rng(seed)
    for i in range(count):
        n = int(rng.choice([2, 3, 5, 50, 400, 1000]))
        kind = i % 6
        if kind == 0:    # energies out of order, repeated
            x = rng.choice(np.linspace(-200, 900, n // 2 + 1), n)
        elif kind == 1:  # k scale, descending
            x = np.sort(rng.uniform(0, 20, n))[::-1]
        elif kind == 2:  # huge magnitudes
            x = rng.uniform(-1e30, 1e30, n)
        elif kind == 3:  # every abscissa the same
            x = np.full(n, float(rng.uniform(-50, 50)))
        else:            # a plausible scan
            x = np.linspace(-100, float(rng.uniform(50, 1500)), n)
        mu = [rng.normal(0, 1, n), np.zeros(n), np.full(n, 3e38),
              rng.uniform(-1e-30, 1e-30, n)][i % 4]
        x1, x2 = sorted(rng.uniform(-5, 2000, 2))
        xx1, xx2 = sorted(rng.uniform(0, 2000, 2))
        yield dict(x=x, mu=mu, x1=x1, x2=x2, xx1=xx1, xx2=xx2,
                   flat=float(rng.uniform(0, 1)), kpower=int(rng.integers(-3, 6)),
                   s=float(rng.choice([0.0, -1.0, 1e-6, 0.3, 50.0, 3e38])), norm=bool(i % 2))


def outcome(item):
    try:
        r = chiextract.reduce(item["x"], item["mu"],
                              **{k: v for k, v in item.items() if k not in ("x", "mu")})
    except chiextract.Refused as e:
        return "refused", str(e)
    assert len(r.k) == len(r.chi) == len(r.background) == len(r.chikw) == r.nr
    assert len(r.r) == len(r.ft_mod) == 325
    return "reduced", r.chi.tobytes() + r.ft_mod.tobytes()


def test_hostile_inputs_give_a_reduction_or_a_refusal():
    items = list(hostile_cases())
    one_by_one = [outcome(item) for item in items]
    assert {o[0] for o in one_by_one} == {"refused", "reduced"}
    many = chiextract.reduce_many(items, threads=4)
    for i, (got, want) in enumerate(zip(many, one_by_one)):
        if want[0] == "refused":
            assert isinstance(got, chiextract.Refused) and str(got) == want[1], i
        else:
            assert got.chi.tobytes() + got.ft_mod.tobytes() == want[1], i
