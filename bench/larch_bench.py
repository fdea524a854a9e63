#!/usr/bin/env python3
"""One searched reduction against Larch's pre_edge + autobk + xftf, in one process.

    cmake --preset bench && cmake --build --preset bench --target _chiextract
    /usr/bin/python3 bench/larch_bench.py [--build build/bench] [--calls 30]

Larch (Debian's python3-xraylarch) is a second program timed beside ours
here, not a model: it does another background (AUTOBK) on the same data.
For each bundled example, both sides reduce the same energies and
absorption in this Python process: chiextract.reduce with S = 0 (the
smoothing search) and the example's PARFILE ranges, and Larch's pre_edge,
autobk (rbkg 1, the same k-weight and k range) and xftf (a Hanning window
over the same window limits and taper). CALLS calls of each side after a
few untimed ones, alternating (ours first in one round, Larch's in the
next); the table gives the medians. The energies are given to Larch as an
absolute scale with E0 = 10000 eV (the files hold E - E0; Larch looks up
an edge near E0, which plays no part in the figures).

It prints figures and judges nothing.
"""

import argparse
import os
import pathlib
import statistics
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
E0 = 10000.0           # eV: the absolute edge the energies are set on for Larch
K_PER_SQRT_EV = 0.51239  # k = 0.51239 sqrt(E - E0), as the programs convert
UNTIMED = 3


def to_k(e):
    return K_PER_SQRT_EV * e ** 0.5


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=str(SOURCE / "build" / "bench"),
                    help="build directory holding python/chiextract")
    ap.add_argument("--calls", type=int, default=30)
    args = ap.parse_args()
    sys.path.insert(0, str(pathlib.Path(args.build).resolve() / "python"))
    import chiextract
    import numpy as np
    from larch import Group
    from larch.xafs import autobk, pre_edge, xftf

    rows = []
    for folder in sorted(p.parent for p in (SOURCE / "examples").glob("*/PARFILE")):
        par = chiextract.read_parfile(folder / "PARFILE")
        sp = chiextract.read_spectrum(folder / par["fname"])
        ours = dict(par, s=0.0)
        ours.pop("fname", None)
        x, mu = sp.x, sp.mu
        energy = np.asarray(x, dtype=np.float64) + E0
        absorption = np.asarray(mu, dtype=np.float64)
        kmin, kmax = to_k(par["xx1"]), to_k(par["xx2"])
        larch_par = dict(
            autobk=dict(rbkg=1.0, kweight=par["kpower"], kmin=to_k(par["x1"]), kmax=to_k(par["x2"]),
                        e0=E0),
            xftf=dict(kmin=kmin, kmax=kmax, dk=(1.0 - par["flat"]) * (kmax - kmin) / 2.0,
                      window="hanning", kweight=par["kpower"]))

        def run_ours():
            t0 = time.perf_counter()
            chiextract.reduce(x, mu, **ours)
            return time.perf_counter() - t0

        def run_larch():
            t0 = time.perf_counter()
            g = Group(energy=energy, mu=absorption)
            pre_edge(g, e0=E0)
            autobk(g, **larch_par["autobk"])
            xftf(g, **larch_par["xftf"])
            return time.perf_counter() - t0

        times = {"ours": [], "larch": []}
        for i in range(UNTIMED + args.calls):
            for side in ("ours", "larch") if i % 2 == 0 else ("larch", "ours"):
                t = run_ours() if side == "ours" else run_larch()
                if i >= UNTIMED:
                    times[side].append(t)
        ours_ms = statistics.median(times["ours"]) * 1e3
        larch_ms = statistics.median(times["larch"]) * 1e3
        rows.append((folder.name, ours_ms, larch_ms))

    load = os.getloadavg()[0]
    print(f"machine: {os.cpu_count()} cores, load average {load:.1f}; "
          f"CHIEXTRACT_SIMD={os.environ.get('CHIEXTRACT_SIMD', '(widest)')}; "
          f"median of {args.calls} alternated calls each, one thread")
    print()
    print("| spectrum | `chiextract.reduce` (search) | Larch | ratio |")
    print("|---|---|---|---|")
    for name, ours_ms, larch_ms in rows:
        print(f"| {name} | {ours_ms:.3f} ms | {larch_ms:.1f} ms | {larch_ms / ours_ms:.0f}x |")


if __name__ == "__main__":
    main()
