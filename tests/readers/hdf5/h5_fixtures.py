"""HDF5 files of quick-scan series, made with h5py from the bundled raw
spectra, as beamlines write them:

- nexus(): one NXentry, stacks [spectra, points] of I0 and I1 (int32 counts
  of APS10BM_2019.dat, chunked, shuffled and deflated), a shared 1-D energy
  in eV; each spectrum's I1 scaled and tilted a little, so that no two are
  alike;
- nexus_kev(): the same as float32, energies in keV, one energy row per
  spectrum (2-D);
- scans(): one group per scan (1.1/measurement/energy_enc, I0, I1, float64)
  from pt_metal_rt.xdi, each scan's I1 tilted differently;
- drifted(): the quick scan with its Mn foil (I0, I1, I2 = Io, It, Iref of
  APS10BM_2019.dat, float64), each spectrum read by a monochromator off by
  its own known drift, with noise of its own: what reference calibration
  must take out;
- two_phases(): the quick scan as a mixture of two phases, the second
  its own edge shifted down by a few eV, turning from the first to the
  second over the series: the largest derivative jumps from one edge to
  the other half way.

columns_text() writes the numbers of one spectrum as a column file (every
value the shortest text that reads back as the same double), which
chiextract-prep must prepare exactly as it prepares the HDF5 spectrum.
"""

import pathlib

import h5py
import numpy as np

RAW = pathlib.Path(__file__).resolve().parents[2] / "data" / "raw"
SPECTRA = 5


def raw_columns(name, columns, width):
    """The rows of numbers of a bundled raw file (rows of `width` values)."""
    rows = []
    for line in (RAW / name).read_text(errors="replace").splitlines():
        words = line.split()
        if len(words) != width or line.lstrip().startswith("#"):
            continue
        try:
            rows.append([float(w) for w in words])
        except ValueError:
            continue
    a = np.array(rows)
    return [a[:, c] for c in columns]


def counts_stack():
    energy, i0, i1 = raw_columns("APS10BM_2019.dat", (0, 1, 2), 5)
    ramp = np.linspace(0.0, 1.0, energy.size)
    i0s = np.stack([i0] * SPECTRA).astype(np.int32)
    i1s = np.stack([np.round(i1 * (1 - 0.02 * k) * (1 + 0.01 * k * ramp)) for k in range(SPECTRA)])
    return energy, i0s, i1s.astype(np.int32)


def _text_attr(obj, name, value):
    obj.attrs[name] = value


def nexus(path, spectra=None):
    energy, i0, i1 = counts_stack()
    if spectra is not None:
        i0, i1 = i0[:spectra], i1[:spectra]
    with h5py.File(path, "w") as f:
        entry = f.create_group("entry")
        _text_attr(entry, "NX_class", "NXentry")
        entry["title"] = "MnO2 quick scans"
        data = entry.create_group("data")
        _text_attr(data, "NX_class", "NXdata")
        _text_attr(data, "signal", "I1")
        data.attrs["axes"] = np.array([b".", b"energy"])
        e = data.create_dataset("energy", data=energy)
        e.attrs["units"] = "eV"
        for name, values in (("I0", i0), ("I1", i1)):
            data.create_dataset(name, data=values, chunks=(2, 500), compression="gzip", shuffle=True)
        data.create_dataset("time", data=np.arange(i0.shape[0], dtype=np.float64) * 0.5)
    return path


def nexus_kev(path):
    energy, i0, i1 = counts_stack()
    with h5py.File(path, "w") as f:
        entry = f.create_group("entry")
        _text_attr(entry, "NX_class", "NXentry")
        data = entry.create_group("data")
        kev = np.stack([energy / 1000 + 0.0001 * k for k in range(SPECTRA)]).astype(np.float32)
        e = data.create_dataset("energy", data=kev, chunks=(1, 1000), compression="gzip")
        e.attrs["units"] = "keV"
        data.create_dataset("I0", data=i0.astype(np.float32), chunks=(1, 1000), compression="gzip")
        data.create_dataset("I1", data=i1.astype(np.float32), chunks=(1, 1000), compression="gzip")
    return path


DSPACING = 3.13555  # Si(111), Angstrom
HC = 12398.4198      # eV Angstrom


def nexus_deg(path):
    """The stack with the monochromator's Bragg angle in place of the
    energy (degrees, float64), as some quick-scan monochromators record it."""
    energy, i0, i1 = counts_stack()
    with h5py.File(path, "w") as f:
        data = f.create_group("entry/data")
        angle = data.create_dataset("angle", data=np.degrees(np.arcsin(HC / (2 * DSPACING * energy))))
        angle.attrs["units"] = "deg"
        data["I0"] = i0
        data["I1"] = i1
    return path


def scans(path, count=3):
    energy, i1, i0 = raw_columns("pt_metal_rt.xdi", (0, 2, 3), 4)
    ramp = np.linspace(0.0, 1.0, energy.size)
    with h5py.File(path, "w") as f:
        for k in range(count):
            scan = f.create_group(f"{k + 1}.1")
            _text_attr(scan, "NX_class", "NXentry")
            scan["title"] = f"ascan energy {k + 1}"
            m = scan.create_group("measurement")
            _text_attr(m, "NX_class", "NXcollection")
            m["energy_enc"] = energy
            m["energy_enc"].attrs["units"] = "eV"
            m["I0"] = i0
            m["I1"] = i1 * (1 - 0.05 * k * ramp)
    return path


def _local_cubic(x, y, at):
    """y(at) by the cubic through the two points of x on each side (x
    ascending), so that a copy read between points keeps the edge's shape."""
    i = np.clip(np.searchsorted(x, at), 2, x.size - 2)
    idx = np.stack([i - 2, i - 1, i, i + 1])
    xs, ys = x[idx], y[idx]
    out = np.zeros_like(at)
    for a in range(4):
        w = np.ones_like(at)
        for b in range(4):
            if b != a:
                w *= (at - xs[b]) / (xs[a] - xs[b])
        out += w * ys[a]
    return out


def drifted_counts(drifts, noise=1e-3, seed=3):
    """The energies and the stacks I0, I1, I2 of spectra whose energies are
    read `drifts[k]` eV high: spectrum k holds at energy E what the sample
    and its foil absorb at E - drifts[k]. Each mu gets normal noise of
    `noise` (absolute: about a tenth of a percent of the sample's edge
    step) of its own."""
    energy, io, it, iref = raw_columns("APS10BM_2019.dat", (0, 1, 2, 3), 5)
    energy, first = np.unique(energy, return_index=True)  # the first energy is repeated
    io, it, iref = io[first], it[first], iref[first]
    mu, mu_ref = np.log(io / it), np.log(it / iref)
    margin = max(abs(d) for d in drifts) + 1.0
    keep = (energy > energy[0] + margin) & (energy < energy[-1] - margin)
    e = energy[keep]
    rng = np.random.default_rng(seed)
    i0s, i1s, i2s = [], [], []
    for d in drifts:
        true = e - d
        i0 = _local_cubic(energy, io, true)
        i1 = i0 * np.exp(-(_local_cubic(energy, mu, true) + rng.normal(0, noise, e.size)))
        i2 = i1 * np.exp(-(_local_cubic(energy, mu_ref, true) + rng.normal(0, noise, e.size)))
        i0s.append(i0)
        i1s.append(i1)
        i2s.append(i2)
    return e, np.stack(i0s), np.stack(i1s), np.stack(i2s)


def drifted(path, drifts, noise=1e-3, time=True):
    """An NXentry of the drifted stacks: entry/data/energy (eV), I0, I1,
    I2 [spectra, points], and entry/data/time."""
    energy, i0, i1, i2 = drifted_counts(drifts, noise)
    with h5py.File(path, "w") as f:
        entry = f.create_group("entry")
        _text_attr(entry, "NX_class", "NXentry")
        entry["title"] = "MnO2 quick scans, Mn foil behind"
        data = entry.create_group("data")
        _text_attr(data, "NX_class", "NXdata")
        data.create_dataset("energy", data=energy).attrs["units"] = "eV"
        for name, values in (("I0", i0), ("I1", i1), ("I2", i2)):
            data.create_dataset(name, data=values, chunks=(min(8, values.shape[0]), values.shape[1]),
                                compression="gzip", shuffle=True)
        if time:
            data.create_dataset("time", data=np.arange(i0.shape[0], dtype=np.float64) * 2.0)
    return path


def two_phases(path, spectra=30, apart=3.0, noise=2e-4, seed=5):
    """An NXentry (entry/data: energy, I0, I1 [spectra, points]) of
    spectra k = 0 .. spectra-1 holding (1 - x) of the sample's mu and x of
    the same mu `apart` eV lower, x rising from 0 to 1."""
    energy, io, it = raw_columns("APS10BM_2019.dat", (0, 1, 2), 5)
    energy, first = np.unique(energy, return_index=True)
    io, it = io[first], it[first]
    mu = np.log(io / it)
    keep = (energy > energy[0] + apart + 1) & (energy < energy[-1] - 1)
    e = energy[keep]
    reduced = _local_cubic(energy, mu, e + apart)
    rng = np.random.default_rng(seed)
    i1s = []
    for x in np.linspace(0.0, 1.0, spectra):
        m = (1 - x) * mu[keep] + x * reduced + rng.normal(0, noise, e.size)
        i1s.append(io[keep] * np.exp(-m))
    with h5py.File(path, "w") as f:
        data = f.create_group("entry/data")
        data.create_dataset("energy", data=e).attrs["units"] = "eV"
        data["I0"] = np.stack([io[keep]] * spectra)
        data["I1"] = np.stack(i1s)
    return path


def columns_text(energy, *columns):
    """A column file of these numbers: a label line, then one row per
    point, each value as repr (the shortest text of the double)."""
    lines = ["# energy i0 i1"]
    for row in zip(energy, *columns):
        lines.append(" ".join(repr(float(v)) for v in row))
    return "\n".join(lines) + "\n"
