#!/usr/bin/env python3
"""The phases of one chiextract-batch run of an HDF5 series into OUT.h5,
from the system calls that mark them (strace -f -ttt with a seccomp
filter, so that the calls not traced cost nothing): the start (execve),
the input opened (its first open), the workers started (the first thread
made), the first and the last part kept (their renames out of
NAME.part.partial), OUT.h5 complete (its rename) and the exit. Each run
prints the seconds of each phase from the start, with the run's wall and
user + system CPU seconds (from /usr/bin/time): the phases say where a
loaded machine's wall time went, the CPU seconds what the work cost.

Usage: bench/series_phases.py BATCH SERIES.h5 [THREADS...] [-- OPTIONS...]
  BATCH      a built chiextract-batch
  SERIES.h5  a series (bench/make_series.py makes one)
  THREADS    thread counts, each a run (default: 1 8 and all cores)
  OPTIONS    the batch's options for the series (default: --trans
             data/I0 data/I1 --time data/time, as make_series.py names them)
"""
import os
import re
import subprocess
import sys
import tempfile

LINE = re.compile(r"(\d+)\s+(\d+\.\d+) (.*)")


def phases(trace):
    """The phases' times in seconds from the start, from an strace log."""
    marks, main_pid = {}, None
    for line in open(trace):
        m = LINE.match(line)
        if not m:
            continue
        pid, t, call = int(m.group(1)), float(m.group(2)), m.group(3)
        if main_pid is None:
            main_pid = pid
            marks["start"] = t
        if call.startswith("openat(") and ".h5\"" in call and "open" not in marks:
            marks["open"] = t
        elif call.startswith("clone3(") and "workers" not in marks:
            marks["workers"] = t
        elif call.startswith("rename(") and ".part.partial\"" in call:
            marks.setdefault("first part", t)
            marks["last part"] = t
        elif call.startswith("rename(") and ".h5.partial\"" in call:
            marks["OUT.h5"] = t
        elif pid == main_pid and "+++ exited" in call:
            marks["exit"] = t
    start = marks.pop("start")
    return {k: v - start for k, v in marks.items()}


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    batch, series = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    rest = argv[3:]
    options = ["--trans", "data/I0", "data/I1", "--time", "data/time"]
    if "--" in rest:
        options = rest[rest.index("--") + 1:]
        rest = rest[:rest.index("--")]
    counts = rest or ["1", "8", str(os.cpu_count())]
    order = ["open", "workers", "first part", "last part", "OUT.h5", "exit"]
    with tempfile.TemporaryDirectory() as work:
        for threads in counts:
            trace, times = os.path.join(work, "trace"), os.path.join(work, "time")
            run = os.path.join(work, "run")
            subprocess.run(["rm", "-rf", run], check=True)
            os.mkdir(run)
            subprocess.run(["/usr/bin/time", "-f", "%e %U %S", "-o", times, "strace", "--seccomp-bpf", "-f",
                            "-ttt", "-e", "trace=execve,openat,rename,clone3", "-o", trace, batch, series,
                            *options, "--quiet", "--no-report", "-j", threads, "--results", "out.h5"],
                           cwd=run, check=True)
            wall, user, system = (float(v) for v in open(times).read().split()[-3:])
            marks = phases(trace)
            shown = "  ".join(f"{k} {marks[k]:.3f}" for k in order if k in marks)
            print(f"-j {threads}: {shown} s; {wall:.2f} s wall, {user + system:.2f} s CPU; load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main(sys.argv)
