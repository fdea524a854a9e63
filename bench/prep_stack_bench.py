#!/usr/bin/env python3
"""prep of an HDF5 selection as one stack, against one spectrum at a time
and against chiextract-batch on the same series.

    /usr/bin/python3 bench/prep_stack_bench.py [--build build/default]
                     [--spectra 3000] [--points 1000] [--rounds 5] [--single 100]

The series is bench/make_series.py's (the Ni foil scan, each spectrum its
own). It times, in alternating rounds (the order turned each round):

- prep(series, spectra=":"): the whole selection prepared as one stack;
- the same followed by reduce_stack(stack["energy"], stack["mu"],
  **stack["parameters"]): prepared and reduced;
- chiextract-batch series.h5 --results OUT.h5 (prepared, reduced and
  written), as a whole process;

and SINGLE calls of prep(series, spectrum=N), one spectrum each, given
per spectrum. It prints medians and judges nothing.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
TRANS = ("data/I0", "data/I1")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=str(SOURCE / "build" / "default"))
    ap.add_argument("--spectra", type=int, default=3000)
    ap.add_argument("--points", type=int, default=1000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--single", type=int, default=100)
    args = ap.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import chiextract

    batch = build / "apps" / "chiextract-batch" / "chiextract-batch"
    with tempfile.TemporaryDirectory(prefix="chiextract-prep-stack-") as work:
        work = pathlib.Path(work)
        series = work / "series.h5"
        subprocess.run([sys.executable, str(SOURCE / "bench" / "make_series.py"), str(series),
                        str(args.spectra), str(args.points)], check=True)

        def stack():
            return chiextract.prep(series, trans=TRANS, spectra=":")

        def stack_reduced():
            st = stack()
            return chiextract.reduce_stack(st["energy"], st["mu"], **st["parameters"])

        def batch_run():
            out = work / "out.h5"
            if out.exists():
                out.unlink()
            subprocess.run([str(batch), "--quiet", "--no-report", str(series), "--trans", *TRANS,
                            "--results", str(out)], check=True, stdin=subprocess.DEVNULL)

        cases = [("prep, one stack", stack), ("prep + reduce_stack", stack_reduced),
                 ("chiextract-batch --results", batch_run)]
        times = {name: [] for name, _ in cases}
        for r in range(args.rounds):
            for name, run in (cases if r % 2 == 0 else cases[::-1]):
                t = time.perf_counter()
                run()
                times[name].append(time.perf_counter() - t)
        t = time.perf_counter()
        for n in range(args.single):
            chiextract.prep(series, trans=TRANS, spectrum=n)
        single = (time.perf_counter() - t) / args.single

    print(f"{args.spectra} spectra x {args.points} points, {os.cpu_count()} cores, "
          f"load {os.getloadavg()[0]:.1f}; median of {args.rounds} rounds")
    for name, _ in cases:
        print(f"  {name:28s} {statistics.median(times[name]):7.3f} s")
    print(f"  {'prep, one spectrum a call':28s} {single * 1000:7.1f} ms a spectrum "
          f"({single * args.spectra:.1f} s for the {args.spectra})")


if __name__ == "__main__":
    main()
