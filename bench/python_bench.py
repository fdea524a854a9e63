#!/usr/bin/env python3
"""The Python module's speed against the library's own, in one process.

    cmake --preset bench && cmake --build --preset bench --target _chiextract python_reference_rate
    /usr/bin/python3 bench/python_bench.py [--build build/bench] [--spectra 1000]
                     [--threads 0] [--rounds 10] [--calls 2000]

The C++ side is bench/python_reference_rate.cpp, loaded with ctypes into
this process, so both sides run on the same machine state:

- reduce_many on SPECTRA spectra (the bundled examples in turn, each a
  search, S = 0) on THREADS threads (0: every core), against the library's
  reduce on the same spectra, threads and pool scheme; ROUNDS rounds of
  each, alternating (C++ first in one round, Python first in the next);
- one reduce of the FeO example on one thread, searched and with a fixed
  S = 0.3, from float32 arrays (as read_spectrum returns them) and from
  lists of floats: CALLS calls of each side, alternating; the call overhead
  is the Python median minus the C++ median (C++ timed inside the call).

It prints figures and judges nothing.
"""

import argparse
import ctypes
import os
import pathlib
import statistics
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=str(SOURCE / "build" / "bench"),
                    help="build directory holding python/chiextract and "
                         "bench/libpython_reference_rate.so")
    ap.add_argument("--spectra", type=int, default=1000)
    ap.add_argument("--threads", type=int, default=0)
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--calls", type=int, default=2000)
    args = ap.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import chiextract

    lib = ctypes.CDLL(str(build / "bench" / "libpython_reference_rate.so"))
    lib.reference_open.restype = ctypes.c_void_p
    lib.reference_open.argtypes = [ctypes.POINTER(ctypes.c_char_p), ctypes.c_int]
    lib.reference_threads.restype = ctypes.c_uint
    lib.reference_threads.argtypes = [ctypes.c_uint]
    lib.reference_many.restype = ctypes.c_double
    lib.reference_many.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint]
    lib.reference_call.restype = ctypes.c_double
    lib.reference_call.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_double]
    lib.reference_close.argtypes = [ctypes.c_void_p]

    examples = sorted(p.parent for p in (SOURCE / "examples").glob("*/PARFILE"))
    examples.insert(0, examples.pop([p.name for p in examples].index("feo")))
    dirs = (ctypes.c_char_p * len(examples))(*[str(p).encode() for p in examples])
    handle = lib.reference_open(dirs, len(examples))
    if not handle:
        sys.exit("the examples cannot be read")
    threads = lib.reference_threads(args.threads)

    spectra = []
    for folder in examples:
        par = chiextract.read_parfile(folder / "PARFILE")
        sp = chiextract.read_spectrum(folder / par["fname"])
        spectra.append(dict(x=sp.x, mu=sp.mu, title=sp.title, **dict(par, s=0.0)))
    work = [spectra[i % len(spectra)] for i in range(args.spectra)]

    def python_many():
        t0 = time.perf_counter()
        results = chiextract.reduce_many(work, threads=threads)
        t = time.perf_counter() - t0
        assert not any(isinstance(r, chiextract.Refused) for r in results)
        return t

    # Untimed first rounds: pages, caches, thread start-up.
    lib.reference_many(handle, args.spectra, threads)
    python_many()
    many = {"C++": [], "Python": []}
    for i in range(args.rounds):
        for side in (("C++", "Python") if i % 2 == 0 else ("Python", "C++")):
            many[side].append(lib.reference_many(handle, args.spectra, threads) if side == "C++"
                              else python_many())

    feo = spectra[0]
    searched = {k: v for k, v in feo.items() if k not in ("x", "mu")}
    cases = [("search, float32 arrays", feo["x"], feo["mu"], searched),
             ("fixed S, float32 arrays", feo["x"], feo["mu"], dict(searched, s=0.3)),
             ("fixed S, lists of floats", feo["x"].tolist(), feo["mu"].tolist(),
              dict(searched, s=0.3))]
    calls = []
    for name, x, mu, par in cases:
        cpp, py = [], []
        for i in range(args.calls + 20):
            for side in (0, 1) if i % 2 == 0 else (1, 0):
                if side == 0:
                    cpp.append(lib.reference_call(handle, 0, par["s"]))
                else:
                    t0 = time.perf_counter()
                    chiextract.reduce(x, mu, **par)
                    py.append(time.perf_counter() - t0)
        calls.append((name, cpp[20:], py[20:]))  # the first 20 of each untimed
    lib.reference_close(handle)

    print(f"machine: {os.cpu_count()} cores; threads {threads}; {args.spectra} spectra "
          f"({len(examples)} examples in turn, each searched); {args.rounds} rounds each side")
    print()
    print(f"{'reduce_many':<26}{'min s':>9}{'median s':>10}{'spectra/s':>11}")
    for side, t in many.items():
        name = "C++ reduce, same pool" if side == "C++" else "Python reduce_many"
        print(f"{name:<26}{min(t):>9.4f}{statistics.median(t):>10.4f}"
              f"{args.spectra / statistics.median(t):>11.0f}")
    print(f"rate Python / C++: {statistics.median(many['C++']) / statistics.median(many['Python']):.3f}"
          f" (medians), {min(many['C++']) / min(many['Python']):.3f} (minima)")
    print()
    print(f"one reduce of {examples[0].name} on one thread, {args.calls} calls each side, "
          f"microseconds:")
    print(f"{'':<26}{'C++ min':>9}{'median':>9}{'Py min':>9}{'median':>9}{'overhead':>10}")
    for name, cpp, py in calls:
        c, p = [t * 1e6 for t in cpp], [t * 1e6 for t in py]
        print(f"{name:<26}{min(c):>9.1f}{statistics.median(c):>9.1f}{min(p):>9.1f}"
              f"{statistics.median(p):>9.1f}{statistics.median(p) - statistics.median(c):>10.1f}")


if __name__ == "__main__":
    main()
