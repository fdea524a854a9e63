"""Writes mno2_series.h5, a quick-scan series as a beamline writes one in
NeXus, from the MnO2 quick scan (tests/data/raw/APS10BM_2019.dat,
APS 10-BM, 2019), for the guide's and the notebooks' series examples:

- /entry (NXentry), title "MnO2 quick scans"; /entry/data (NXdata, signal
  I1, axes [".", "energy"]): `energy` [3464] float64 eV, the scan's
  recorded energies; `I0`, `I1`, `Iref` [8, 3464] int32 counts of the
  three chambers (the Mn foil between I1 and Iref), chunked by 4 spectra,
  shuffled and deflated; `time` [8] float64 s, one spectrum every 30 s;
- spectrum N recorded with the monochromator off by N x 0.2 eV (each
  chamber's counts are the scan's interpolated at the recorded energy less
  that), so the sample's edge and the foil's drift together through the
  series, and each chamber given counting noise of its own.

Run from anywhere: python3 make_series.py (writes mno2_series.h5 beside
itself). The numbers are the measured file's (BSD-2, see
tests/data/README.md).
"""

import pathlib

import h5py
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
RAW = HERE.parent / "raw" / "APS10BM_2019.dat"
SPECTRA = 8
DRIFT = 0.2  # eV of monochromator error added at each spectrum
SECONDS = 30.0  # between spectra
HEADER_LINES = 18  # the MRCAT header and the labels line


def measured():
    rows = np.array([[float(w) for w in line.split()]
                     for line in RAW.read_text().splitlines()[HEADER_LINES:]])
    return rows[:, 0], rows[:, 1:4]  # energy; Io, It, Iref


def main():
    energy, counts = measured()
    order = np.argsort(energy, kind="stable")
    rng = np.random.default_rng(2019)
    stacks = np.empty((3, SPECTRA, energy.size), dtype=np.int32)
    for n in range(SPECTRA):
        for c in range(3):
            clean = np.interp(energy - n * DRIFT, energy[order], counts[order, c])
            stacks[c, n] = np.round(clean + rng.normal(0.0, 1.0, energy.size) * np.sqrt(clean))
    with h5py.File(HERE / "mno2_series.h5", "w", track_order=True) as f:
        f.attrs["default"] = "entry"
        entry = f.create_group("entry")
        entry.attrs["NX_class"] = "NXentry"
        entry.attrs["default"] = "data"
        entry["title"] = "MnO2 quick scans"
        data = entry.create_group("data")
        data.attrs["NX_class"] = "NXdata"
        data.attrs["signal"] = "I1"
        data.attrs["axes"] = np.array([b".", b"energy"])
        data.create_dataset("energy", data=energy).attrs["units"] = "eV"
        for name, stack in zip(("I0", "I1", "Iref"), stacks):
            data.create_dataset(name, data=stack, chunks=(4, energy.size),
                                compression="gzip", shuffle=True)
        data.create_dataset("time", data=np.arange(SPECTRA) * SECONDS).attrs["units"] = "s"


if __name__ == "__main__":
    main()
