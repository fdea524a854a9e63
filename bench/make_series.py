"""Writes an HDF5 quick-scan series for bench/results_bench.sh: a NeXus
entry with a shared energy [POINTS] and stacks I0, I1 [SPECTRA, POINTS]
(float32, chunked by 64 spectra, shuffle + deflate), made from the real Ni
foil scan (tests/data/raw/ni_metal_rt.xdi) resampled at POINTS
energies, each spectrum's I1 scaled, tilted and given its own noise so that
no two are alike. With --foil, a third chamber I2 behind a reference
foil (the same Ni foil, its mu read up to 1 eV off in each spectrum, as a
drifting monochromator reads it), for the series calibrated on it.

Usage: python3 make_series.py OUT.h5 SPECTRA POINTS [--foil]"""

import pathlib
import sys

import h5py
import numpy as np

RAW = pathlib.Path(__file__).resolve().parents[1] / "tests" / "data" / "raw"


def foil():
    rows = []
    for line in (RAW / "ni_metal_rt.xdi").read_text(errors="replace").splitlines():
        if line.startswith("#") or not line.strip():
            continue
        try:
            rows.append([float(w) for w in line.split()])
        except ValueError:
            continue
    a = np.array(rows)  # energy, mutrans, i0
    return a[:, 0], a[:, 2], a[:, 2] * np.exp(-a[:, 1])  # energy, i0, itrans


def main():
    out, spectra, points = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with_foil = "--foil" in sys.argv[4:]
    e, i0, i1 = foil()
    energy = np.linspace(e[0] + 1, e[-1] - 1, points)
    i0p, i1p = np.interp(energy, e, i0), np.interp(energy, e, i1)
    rng = np.random.default_rng(7)
    ramp = np.linspace(0.0, 1.0, points)
    block = 1024
    with h5py.File(out, "w") as f:
        entry = f.create_group("entry")
        entry.attrs["NX_class"] = "NXentry"
        data = entry.create_group("data")
        data.attrs["NX_class"] = "NXdata"
        data.create_dataset("energy", data=energy).attrs["units"] = "eV"
        opts = dict(shape=(spectra, points), dtype=np.float32, chunks=(min(64, spectra), points),
                    compression="gzip", compression_opts=1, shuffle=True)
        d0, d1 = data.create_dataset("I0", **opts), data.create_dataset("I1", **opts)
        d2 = data.create_dataset("I2", **opts) if with_foil else None
        mu_foil = np.log(i0p / i1p)
        data.create_dataset("time", data=np.arange(spectra, dtype=np.float64) * 0.01)
        for a in range(0, spectra, block):
            b = min(spectra, a + block)
            k = np.arange(a, b)[:, None] / max(1, spectra)
            d0[a:b] = np.broadcast_to(i0p, (b - a, points))
            noise = 1 + 0.0005 * rng.standard_normal((b - a, points))
            d1[a:b] = i1p * (1 - 0.05 * k) * (1 + 0.02 * k * ramp) * noise
            if d2 is not None:
                drift = rng.uniform(-1.0, 1.0, b - a)
                mu = np.stack([np.interp(energy - d, energy, mu_foil) for d in drift])
                d2[a:b] = d1[a:b] * np.exp(-mu) * (1 + 0.0005 * rng.standard_normal((b - a, points)))


main()
