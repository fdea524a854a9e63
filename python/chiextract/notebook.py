"""What a notebook shows of a reduction and of a prepared spectrum: the
figures chiextract-plot draws (the library's own drawing, no matplotlib)
and a short table of the measures; and the measures as attributes."""

import base64
import html
import warnings

from . import _chiextract

# The figure's size in a notebook, pixels: chiextract-plot's proportions.
FIGURE_WIDTH, FIGURE_HEIGHT = 900, 750


def _figure(draw, *args):
    """The PNG the library draws, or None (the notebook then shows the
    text form) where the build has no figures."""
    if not hasattr(_chiextract, draw):
        return None
    return getattr(_chiextract, draw)(*args, FIGURE_WIDTH, FIGURE_HEIGHT)


def _page(caption, rows, png):
    """A small HTML table of (name, value) rows, then the figure: a notebook
    shows the HTML form of an object before its PNG, so the page holds it."""
    body = "".join(f"<tr><th style='text-align:left'>{html.escape(name)}</th>"
                   f"<td style='text-align:left'>{html.escape(str(value))}</td></tr>"
                   for name, value in rows)
    figure = ("" if png is None else
              f"<img src='data:image/png;base64,{base64.b64encode(png).decode()}' "
              f"alt='{html.escape(caption)}'/>")
    return f"<table><caption>{html.escape(caption)}</caption>{body}</table>{figure}"


class Passes(int):
    """The number of fits of a reduction. Indexing it by a figure's name
    ('L', 'S', 'B', ...) gives that figure of every fit, as Reduction.fits
    does: the form Reduction.passes had before it was the count."""

    def __new__(cls, count, fits):
        passes = super().__new__(cls, count)
        passes._fits = fits
        return passes

    def _old_form(self):
        warnings.warn("Reduction.passes is the number of fits; Reduction.fits holds the "
                      "figures of each fit", DeprecationWarning, stacklevel=3)
        return self._fits

    def __getitem__(self, key):
        return self._old_form()[key]

    def keys(self):
        return self._old_form().keys()

    def items(self):
        return self._old_form().items()


def _passes(reduction):
    return Passes(reduction._passes, reduction.fits)


def _spectrum(reduction):
    return reduction.__dict__.get("_spectrum")


def _reduction_png(reduction):
    return _figure("_run_figure_png", reduction, _spectrum(reduction))


def _reduction_html(reduction):
    rows = [("S", f"{reduction.S:.6g} ({'searched' if reduction.searched else 'fixed'}, "
                  f"{reduction.passes} fits)"),
            ("HR, HM, HN", f"{reduction.HR:.4g}, {reduction.HM:.4g}, {reduction.HN:.4g}"),
            ("R of the peak", f"{reduction.R_peak:.4g} A"),
            ("analysis range", f"k = {reduction.kmin:.4g} to {reduction.kmax:.4g} 1/A, "
                               f"{reduction.nr} points"),
            ("flags", reduction.flags or "none")]
    rows += [("warning", w) for w in reduction.warnings]
    return _page(reduction.title or "chiextract.Reduction", rows, _reduction_png(reduction))


def add_to_reduction(cls):
    """The measures and the notebook's views of a Reduction."""
    cls.passes = property(_passes, doc="the number of fits (the last search line's L)")
    cls.spectrum = property(_spectrum, doc="the spectrum reduced; None for a run read back")
    cls._repr_png_ = _reduction_png
    cls._repr_html_ = _reduction_html


class Prepared(dict):
    """A raw file prepared for the reduction, as prep returns it: a dict
    whose keys are attributes too (p.e0 is p["e0"]): energy (E - E0, eV)
    and mu, e0, edge_step, title, parameters (for reduce), provenance,
    summary, warnings, xanes (the text of NAME.nor), exafs_refused, ...

    In a notebook it shows its normalisation, as chiextract-plot draws a
    prepared folder, and a short table.

        r = chiextract.reduce(p.energy, p.mu, title=p.title, **p.parameters)
    """

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(f"Prepared has no {name!r}") from None

    def __dir__(self):
        return list(super().__dir__()) + list(self.keys())

    def _repr_png_(self):
        return _figure("_xanes_figure_png", self["xanes"]) if self.get("xanes") else None

    def _repr_html_(self):
        par = self["parameters"]
        rows = [("E0", f"{self['e0']:.2f} eV"),
                ("edge step", f"{self['edge_step']:.5g}"),
                ("points", f"{self['points_read']} read, {self['points_written']} written"),
                ("PARFILE", f"{par['x1']:g} {par['x2']:g} {par['xx1']:g} {par['xx2']:g} "
                            f"{par['flat']:g} {par['kpower']} {par['s']:g}")]
        if self.get("exafs_refused"):
            rows.append(("no EXAFS part", self["exafs_refused"]))
        rows += [("warning", w) for w in self["warnings"]]
        return _page(self["title"] or "chiextract.Prepared", rows, self._repr_png_())

    def __repr__(self):
        return (f"<chiextract.Prepared {self['title']!r}: E0 {self['e0']:.2f} eV, "
                f"edge step {self['edge_step']:.5g}, {len(self['energy'])} points>")
