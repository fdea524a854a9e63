"""Writes three repeats of the MnO2 quick scan (tests/data/raw/
APS10BM_2019.dat, APS 10-BM, 2019) as a beamline writes repeated scans of
one sample with a Mn foil in the third chamber, for the guide's merging
examples:

- every second row of the scan (1732 of 3464), the recorded energies as
  they are;
- scan N measured with the monochromator off by SHIFTS[N] eV: each
  chamber's counts are the scan's interpolated at the recorded energy less
  the shift, so the sample's edge and the foil's (ln(It/Iref)) move
  together, as they do when the monochromator drifts;
- each chamber given counting noise of its own (normal, sqrt(counts));
- scan 2 a glitch: It 8 % low over five points about 7012.4 eV (a
  monochromator glitch is a few eV wide), where the foil's and the
  sample's oscillations are smooth.

Run from anywhere: python3 make_repeats.py (writes mno2_1.dat .. mno2_3.dat
beside itself). The numbers are the measured file's (BSD-2, see
tests/data/README.md); the layout is that file's.
"""

import pathlib

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
RAW = HERE.parent / "raw" / "APS10BM_2019.dat"
SHIFTS = (0.0, 0.65, -0.4)  # eV: the monochromator's error in each scan
GLITCH_SCAN, GLITCH_EV, GLITCH_POINTS, GLITCH_DEPTH = 2, 7012.4, 5, 0.08
HEADER_LINES = 18  # the MRCAT header and the labels line


def measured():
    lines = RAW.read_text().splitlines()
    rows = np.array([[float(w) for w in line.split()] for line in lines[HEADER_LINES:]])
    energy, counts = rows[:, 0], rows[:, 1:]
    order = np.argsort(energy, kind="stable")
    return lines[:HEADER_LINES], energy[order], counts[order]


def main():
    header, energy, counts = measured()
    rng = np.random.default_rng(2019)
    recorded = energy[::2]
    for n, shift in enumerate(SHIFTS, start=1):
        cols = np.stack([np.interp(recorded - shift, energy, c) for c in counts.T], axis=1)
        noisy = cols[:, :3] + rng.normal(0.0, 1.0, (recorded.size, 3)) * np.sqrt(np.abs(cols[:, :3]))
        cols[:, :3] = noisy
        if n == GLITCH_SCAN:
            at = np.argmin(np.abs(recorded - GLITCH_EV)) - GLITCH_POINTS // 2
            cols[at:at + GLITCH_POINTS, 1] *= 1 - GLITCH_DEPTH
        title = header[:]
        title[1] = f'"Mn_MnO2_5B_kapton.00{n}" repeat {n} of 3 (made from APS10BM_2019.dat, mono off by {shift:+.2f} eV)'
        body = [f"{e:10.4f} {int(round(a)):6d} {int(round(b)):6d} {int(round(c)):6d} {int(round(d)):4d}"
                for e, (a, b, c, d) in zip(recorded, cols)]
        (HERE / f"mno2_{n}.dat").write_text("\n".join(title + body) + "\n")


if __name__ == "__main__":
    main()
