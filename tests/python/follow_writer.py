"""An acquisition writing an HDF5 file in SWMR mode, as beamline writers
do, for the tests of chiextract-batch --follow. Usage:

  follow_writer.py stack OUT.h5 SPECTRA RATE TIMES.json [--stop-after N]
  follow_writer.py scans OUT.h5 SCANS RATE TIMES.json

`stack`: entry/data/{energy, I0, I1, time}, the stacks growing by one row
per spectrum (I0, then I1, then time, each flushed: a row is complete once
its time is there). `scans`: one group N.1 per spectrum with 1-D
measurement/{energy_enc, I0, I1}. RATE spectra per second. TIMES.json gets
the time.time() at which each spectrum was complete; OUT.h5.ready appears
once the file is in SWMR mode. With --stop-after N
the writer stops after N spectra and waits, the file open, until killed."""

import json
import sys
import time

import h5py
import numpy as np

sys.path.insert(0, str(__import__("pathlib").Path(__file__).resolve().parents[1] / "readers" / "hdf5"))
import h5_fixtures as fx  # noqa: E402


def stack_rows(count):
    energy, i0s, i1s = fx.counts_stack()
    # Each spectrum differs from the others: the I1 of one of the fixture's
    # five scaled by a little more each time.
    rows = [(i0s[k % fx.SPECTRA], np.round(i1s[k % fx.SPECTRA] * (1 - 1e-4 * k))) for k in range(count)]
    return energy, rows


def ready(path):
    """PATH.ready once the file is in SWMR mode."""
    open(str(path) + ".ready", "w").close()


def append(dataset, row):
    dataset.resize(dataset.shape[0] + 1, axis=0)
    dataset[-1] = row
    dataset.flush()


def write_stack(path, count, rate, times_path, stop_after):
    energy, rows = stack_rows(count)
    times = []
    with h5py.File(path, "w", libver="latest") as f:
        data = f.create_group("entry/data")
        data.create_dataset("energy", data=energy).attrs["units"] = "eV"
        i0 = data.create_dataset("I0", shape=(0, energy.size), maxshape=(None, energy.size),
                                 dtype=np.int32, chunks=(1, energy.size))
        i1 = data.create_dataset("I1", shape=(0, energy.size), maxshape=(None, energy.size),
                                 dtype=np.float64, chunks=(1, energy.size))
        t = data.create_dataset("time", shape=(0,), maxshape=(None,), dtype=np.float64, chunks=(64,))
        f.swmr_mode = True
        ready(path)
        start = time.time()
        for k, (a, b) in enumerate(rows):
            if stop_after is not None and k == stop_after:
                json.dump(times, open(times_path, "w"))
                while True:
                    time.sleep(1)
            pause = start + k / rate - time.time()
            if pause > 0:
                time.sleep(pause)
            append(i0, a)
            append(i1, b)
            append(t, 0.5 * k)
            times.append(time.time())
    json.dump(times, open(times_path, "w"))


def write_scans(path, count, rate, times_path):
    energy, i1, i0 = fx.raw_columns("pt_metal_rt.xdi", (0, 2, 3), 4)
    ramp = np.linspace(0.0, 1.0, energy.size)
    times = []
    with h5py.File(path, "w", libver="latest") as f:
        # Groups are made before SWMR mode; their datasets grow point by point
        # as a step scan writes them.
        scans = []
        for k in range(count):
            m = f.create_group(f"{k + 1}.1/measurement")
            scans.append([m.create_dataset(n, shape=(0,), maxshape=(None,), dtype=np.float64, chunks=(256,))
                          for n in ("energy_enc", "I0", "I1")])
        f.swmr_mode = True
        ready(path)
        for k, sets in enumerate(scans):
            time.sleep(1.0 / rate)
            values = (energy, i0, i1 * (1 - 0.01 * k * ramp))
            half = energy.size // 2
            for part in (slice(0, half), slice(half, None)):
                for d, v in zip(sets, values):
                    d.resize(part.stop or energy.size, axis=0)
                    d[part] = v[part]
                    d.flush()
            times.append(time.time())
    json.dump(times, open(times_path, "w"))


if __name__ == "__main__":
    mode, path, count, rate, times_path = sys.argv[1:6]
    stop = int(sys.argv[7]) if len(sys.argv) > 7 and sys.argv[6] == "--stop-after" else None
    if mode == "stack":
        write_stack(path, int(count), float(rate), times_path, stop)
    else:
        write_scans(path, int(count), float(rate), times_path)
