"""Spectra to and from Larch, the field's Python library, without making
it a dependency: from_larch(group) and to_larch(reduction)."""

import os
import tempfile
import types

import numpy as np


def _array(group, name):
    value = getattr(group, name, None)
    return None if value is None else np.asarray(value, dtype=np.float64)


def from_larch(group, **options):
    """A Larch group's spectrum made ready for reduce: a Prepared, as prep
    makes one from a raw file.

    The group holds ``energy`` (eV), ``e0`` and ``mu`` or ``norm`` (Larch's
    pre_edge gives them). With ``norm``, the group's own normalisation is
    kept as it is; with ``mu`` alone it is normalised as chiextract-prep
    normalises, over the pre- and post-edge ranges the group's
    ``pre_edge_details`` state (pre1, pre2, norm1, norm2) when it has them.
    E0 is the group's. The PARFILE values are chosen as for any file;
    ``options`` are prep's (range, window, kpower, name, ...).

        p = chiextract.from_larch(group)
        r = chiextract.reduce(p.energy, p.mu, title=p.title, **p.parameters)
    """
    from . import prep

    energy, e0 = _array(group, "energy"), getattr(group, "e0", None)
    norm, mu = _array(group, "norm"), _array(group, "mu")
    if energy is None or e0 is None or (norm is None and mu is None):
        raise ValueError("from_larch: the group needs energy, e0 and mu or norm "
                         "(Larch's pre_edge(group) gives them)")
    given = dict(options)
    given.setdefault("e0", float(e0))
    given.setdefault("name", "larch")
    if norm is not None:
        values = norm
        given.setdefault("raw", True)
    else:
        values = mu
        details = getattr(group, "pre_edge_details", None)
        for key, ends in (("pre", ("pre1", "pre2")), ("post", ("norm1", "norm2"))):
            if details is not None and all(getattr(details, e, None) is not None for e in ends):
                given.setdefault(key, tuple(float(getattr(details, e)) for e in ends))
    title = str(getattr(group, "filename", "") or getattr(group, "__name__", "") or "Larch group")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "larch_group.dat")
        rows = "\n".join(f"{e!r} {v!r}" for e, v in zip(energy, values))
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"# {title}\n# energy mu\n{rows}\n")
        return prep(path, mu=2, **given)


def to_larch(reduction):
    """The reduction as a Larch group, in Larch's names, for a Larch user's
    own fits: ``k`` and ``chi`` at the analysis points (1/A), ``bkg`` the
    background there, ``r``, ``chir_mag``, ``chir_re``, ``chir_im`` the
    transform (this reduction's, its k weight and window, not Larch's
    xftf), ``kwin`` the window's corners (1/A), ``kweight`` and ``title``.
    A ``larch.Group`` when Larch is installed, else a SimpleNamespace with
    the same attributes.
    """
    values = dict(k=np.array(reduction.k, dtype=np.float64),
                  chi=np.array(reduction.chi, dtype=np.float64),
                  bkg=np.array(reduction.background, dtype=np.float64),
                  r=np.array(reduction.r, dtype=np.float64),
                  chir_mag=np.array(reduction.ft_mod, dtype=np.float64),
                  chir_re=np.array(reduction.ft_re, dtype=np.float64),
                  chir_im=np.array(reduction.ft_im, dtype=np.float64),
                  kwin=np.array(reduction.window, dtype=np.float64),
                  kweight=int(reduction.parameters["kpower"]),
                  title=reduction.title)
    try:
        from larch import Group
    except ImportError:
        return types.SimpleNamespace(**values)
    return Group(**values)
