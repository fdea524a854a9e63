"""The delay from a spectrum's write to its row in OUT.h5 under
chiextract-batch --follow, with a writer process (h5py, SWMR mode) appending
to a stack at a given rate. Prints, per rate: the writer's achieved rate,
the median and 99th percentile of the delays, and whether --follow kept up
(every row within KEEP_UP seconds of its write). Judges nothing else.

Usage: follow_bench.py BATCH WRITER WORK [RATE...]"""

import json
import pathlib
import statistics
import subprocess
import sys
import time

import h5py

SECONDS_OF_WRITING = 5
KEEP_UP = 3.0  # s: a row later than this after its write means --follow fell behind
SELECTION = ["--trans", "data/I0", "data/I1", "--time", "data/time"]


def rows_in(path):
    try:
        with h5py.File(path, "r") as f:
            return f["entry/results/name"].shape[0]
    except (OSError, KeyError):
        return 0


def one_rate(batch, writer, work, rate):
    folder = work / f"run{len(list(work.glob('run*')))}-rate{rate}"
    folder.mkdir()
    count = int(rate * SECONDS_OF_WRITING)
    w = subprocess.Popen([sys.executable, str(writer), "stack", "in.h5", str(count), str(rate), "times.json"],
                         cwd=folder)
    while not (folder / "in.h5.ready").exists():
        time.sleep(0.01)
    f = subprocess.Popen([str(batch), "in.h5", *SELECTION, "--results", "out.h5", "--follow", "--quiet",
                          "--no-report", "--idle", "60"], cwd=folder, stdin=subprocess.DEVNULL)
    seen = {}
    while True:
        running = f.poll() is None
        n = rows_in(folder / "out.h5")
        now = time.time()
        for i in range(len(seen), n):
            seen[i] = now
        if not running:
            break
        time.sleep(0.01)
    w.wait()
    times = json.loads((folder / "times.json").read_text())
    delays = sorted(seen[i] - times[i] for i in range(len(times)) if i in seen)
    achieved = (len(times) - 1) / (times[-1] - times[0])
    p99 = delays[min(len(delays) - 1, int(0.99 * len(delays)))]
    kept = len(delays) == count and delays[-1] < KEEP_UP
    print(f"asked {rate:6d}/s  written {achieved:7.0f}/s  spectra {count:6d}  "
          f"delay median {statistics.median(delays):6.3f} s  p99 {p99:6.3f} s  "
          f"max {delays[-1]:6.3f} s  {'kept up' if kept else 'fell behind'}", flush=True)
    return kept, achieved


def main():
    batch, writer, work = map(pathlib.Path, sys.argv[1:4])
    rates = [int(r) for r in sys.argv[4:]] or [100, 1000]
    for r in rates:
        one_rate(batch, writer, work, r)
    # The highest append rate kept up with: doubled from 250 until it is not,
    # or until the writer itself cannot write faster.
    best, rate = None, 250
    while rate <= 64000:
        kept, achieved = one_rate(batch, writer, work, rate)
        if not kept:
            break
        best = achieved
        if achieved < 0.8 * rate:
            print(f"the writer reaches {achieved:.0f}/s at most: --follow kept up with all it wrote")
            break
        rate *= 2
    print(f"highest append rate kept up with: {best:.0f} spectra/s" if best else "kept up with none")


main()
