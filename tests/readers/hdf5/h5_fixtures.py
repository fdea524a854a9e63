"""HDF5 files of quick-scan series, made with h5py from the bundled raw
spectra, as beamlines write them:

- nexus(): one NXentry, stacks [spectra, points] of I0 and I1 (int32 counts
  of APS10BM_2019.dat, chunked, shuffled and deflated), a shared 1-D energy
  in eV; each spectrum's I1 scaled and tilted a little, so that no two are
  alike;
- nexus_kev(): the same as float32, energies in keV, one energy row per
  spectrum (2-D);
- scans(): one group per scan (1.1/measurement/energy_enc, I0, I1, float64)
  from pt_metal_rt.xdi, each scan's I1 tilted differently.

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


def columns_text(energy, *columns):
    """A column file of these numbers: a label line, then one row per
    point, each value as repr (the shortest text of the double)."""
    lines = ["# energy i0 i1"]
    for row in zip(energy, *columns):
        lines.append(" ".join(repr(float(v)) for v in row))
    return "\n".join(lines) + "\n"
