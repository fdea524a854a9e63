#!/usr/bin/env python3
"""Reduces the bundled example spectra in one reduce_many call and draws, one
row per spectrum, the absorption with its fitted background, k^2-weighted
chi(k) with the Fourier window, and the modulus of the transform.

    PYTHONPATH=build/default/python python3 examples/python/reduce_series.py [-o series.png]

Without a display set MPLBACKEND=Agg (the figure is only written to the PNG).
"""

import argparse
import pathlib

import chiextract

EXAMPLES = pathlib.Path(__file__).resolve().parents[1]


def load(folder):
    """The spectrum and the parameters of one example folder, as reduce_many
    takes them."""
    par = chiextract.read_parfile(folder / "PARFILE")
    sp = chiextract.read_spectrum(folder / par["fname"])
    return dict(x=sp.x, mu=sp.mu, title=sp.title, **par)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", default="reduce_series.png", help="the PNG to write")
    parser.add_argument("--threads", type=int, default=0, help="threads (0: every core)")
    args = parser.parse_args()

    folders = sorted(p.parent for p in EXAMPLES.glob("*/PARFILE"))
    spectra = [load(f) for f in folders]
    results = chiextract.reduce_many(spectra, threads=args.threads)

    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(len(folders), 3, figsize=(13, 2.3 * len(folders)),
                             sharex="col", squeeze=False, constrained_layout=True)
    for row, (folder, r) in zip(axes, zip(folders, results)):
        if isinstance(r, chiextract.Refused):
            row[0].text(0.5, 0.5, f"{folder.name}: {r}", ha="center", va="center",
                        transform=row[0].transAxes, wrap=True)
            continue
        mu = r.chi + r.background  # the absorption at the analysis points
        ax = row[0]
        ax.plot(r.k, mu, ".", ms=2, color="0.4", label="absorption")
        ax.plot(r.k, r.background, color="C3", label="background")
        ax.set_ylabel(folder.name)
        ax.set_title(f"{r.title[:40]}   S = {r.S:.6g}", fontsize=8, loc="left")

        ax = row[1]
        kw = r.k ** r.parameters["kpower"] * r.chi
        ax.plot(r.k, kw, color="C0", lw=1)
        corners = r.window
        ax.axvspan(corners[0], corners[3], color="C2", alpha=0.08)
        ax.axvspan(corners[1], corners[2], color="C2", alpha=0.12)
        ax.axhline(0, color="0.6", lw=0.5)

        ax = row[2]
        ax.plot(r.r, r.ft_mod, color="C1", lw=1)
        ax.set_xlim(0, 8)
    axes[0, 0].legend(fontsize=7, loc="upper right")
    axes[-1, 0].set_xlabel("k (1/Å)")
    axes[-1, 1].set_xlabel("k (1/Å)")
    axes[-1, 2].set_xlabel("R (Å)")
    axes[0, 1].set_title("k² χ(k) and the window", fontsize=9)
    axes[0, 2].set_title("|FT|", fontsize=9)
    fig.savefig(args.output, dpi=90)
    print(f"{sum(not isinstance(r, chiextract.Refused) for r in results)} of {len(results)} "
          f"spectra reduced; figure written to {args.output}")


if __name__ == "__main__":
    main()
