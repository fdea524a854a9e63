"""chiextract: the reduction of an X-ray absorption spectrum to chi(k) and
its Fourier transform, on numpy arrays.

The same reduction as the programs chiextract and chiextract_norm, to the
bit: the arrays hold exactly what their tables print.

    >>> import chiextract
    >>> sp = chiextract.read_spectrum("examples/feo/feo.dat")
    >>> par = chiextract.read_parfile("examples/feo/PARFILE")
    >>> r = chiextract.reduce(sp.x, sp.mu, title=sp.title, **par)
    >>> r.k, r.chi, r.r, r.ft_mod            # float32 arrays, k in 1/A, R in A

Functions: reduce, reduce_many, reduce_stack (a 2-D stack of a
time-resolved series), read_spectrum, read_parfile, read_run,
write_run, prep (a raw beamline file, repeated scans merged, or a group of
an Athena project, made ready for reduce), read_athena (an Athena
project's groups) and export (chi(k) and chi(R) as column files for fitting
programs), and for a series pca (its principal components and the target
test of standards) and lcf (linear combinations of standards);
open_results (a results file as an xarray Dataset, read lazily),
from_larch and to_larch (spectra to and from Larch groups). Errors the
programs stop on raise Refused (a ValueError) with the program's message.

A Reduction has its measures as attributes (r.S, r.HR, r.HM, r.HN,
r.R_peak, r.passes, r.flags), prep returns a Prepared (a dict whose keys
are attributes too: p.e0, p.edge_step, p.warnings); in a notebook both
show their figures as chiextract-plot draws them.
"""

import functools

from ._chiextract import (
    MAX_POINTS,
    Reduction,
    Refused,
    Spectrum,
    __version__,
    export,
    lcf,
    pca,
    read_athena,
    read_parfile,
    read_run,
    read_spectrum,
    reduce,
    reduce_many,
    write_run,
)
from ._chiextract import prep as _prep
from .larch_groups import from_larch, to_larch
from .notebook import Prepared, add_to_reduction as _add_to_reduction
from .results import open_results

_add_to_reduction(Reduction)


@functools.wraps(_prep)
def prep(path, **options):
    prepared = _prep(path, **options)
    return Prepared(prepared) if isinstance(prepared, dict) else prepared


from . import _chiextract
from ._dask_stack import is_dask as _is_dask


def reduce_stack(energy, mu, x1, x2, xx1, xx2, flat=0.5, kpower=2, s=0.0, norm=False, threads=0):
    parameters = dict(x1=x1, x2=x2, xx1=xx1, xx2=xx2, flat=flat, kpower=kpower, s=s, norm=norm,
                      threads=threads)
    if _is_dask(mu) or _is_dask(energy):
        from . import _dask_stack
        return _dask_stack.reduce_stack(energy, mu, **parameters)
    return _chiextract.reduce_stack(energy, mu, **parameters)


reduce_stack.__doc__ = _chiextract.reduce_stack.__doc__

__all__ = [
    "MAX_POINTS",
    "Prepared",
    "Reduction",
    "Refused",
    "Spectrum",
    "__version__",
    "export",
    "from_larch",
    "lcf",
    "open_results",
    "pca",
    "prep",
    "read_athena",
    "read_parfile",
    "read_run",
    "read_spectrum",
    "reduce",
    "reduce_many",
    "reduce_stack",
    "to_larch",
    "write_run",
]
