/*
 * Holds the help texts as constants, so the code that registers the functions stays short. Being
 * inline constexpr, each has one definition however many sources include it. They are raw strings
 * closed only by a parenthesis, the word doc and a quote, so quotes, brackets and line breaks
 * inside are literal, and a backslash would be shown as one. The texts describe one workflow: prep
 * yields arrays and a parameters dict, which go to reduce for one spectrum or to reduce_stack for
 * many. Names, defaults and shapes are plain prose that no compiler checks, so they have to be
 * changed together with the bindings.
 */
#pragma once
// The docstrings of the module's longer functions and of Reduction.

namespace chiextract::python {

// The signature in the first line is typed by hand, so a changed default has to be edited there
// and again in its own entry. x2 alone decides the scale of x, x1, xx1 and xx2: x2 = 25 still
// means k in 1/A, while x2 = 800 means eV, and one call cannot mix the two. Rounding to float32
// matters little for energies counted from the edge: near 800 eV neighbouring values lie about
// 0.00006 eV apart. The title and fname only label the output, so cutting them to length changes
// no number.
inline constexpr const char* kReduceDoc = R"doc(reduce(x, mu, x1, x2, xx1, xx2, flat=0.5, kpower=2, s=0.0, norm=False, title="", fname="") -> Reduction

Reduce one absorption spectrum to chi(k) and its Fourier transform.

The same reduction as the program chiextract (or chiextract_norm with
norm=True) run on a PARFILE of these values; the arrays hold the bits the
programs' tables print.

Parameters
----------
x : sequence of float, 1-D
    Abscissae: energies above the edge in eV when x2 > 25, else k in 1/A.
    At most 1000 points, at least 2; each value is rounded to float32, the
    precision of the spectrum files.
mu : sequence of float, 1-D, same length as x
    Absorption at each x (dimensionless).
x1, x2 : float
    Analysis range, eV above the edge (x2 > 25) or k in 1/A.
xx1, xx2 : float
    Fourier window limits, on the same scale as x1 and x2.
flat : float, default 0.5
    Flat fraction of the window, 0 (full Hann) to 1 (box).
kpower : int, default 2
    Power of k in the weighting of chi(k).
s : float, default 0.0
    Smoothing parameter of the background: > 0 fixes it, <= 0 searches it.
norm : bool, default False
    chi = (mu - background) / background as in chiextract_norm, instead of
    mu - background.
title : str, default ""
    The spectrum's title (128 characters are kept), shown in the tables'
    headers.
fname : str, default ""
    The file name the log's parameter echo shows (FNAME; 16 characters are
    kept). It names no file here.

Returns
-------
Reduction

Raises
------
Refused
    When the program would stop: the message is the program's.
ValueError, TypeError
    When x or mu is not a one-dimensional sequence of real numbers.

The GIL is released while the reduction runs.
)doc";

// The error contract differs from that of reduce: a refusal comes back as a value in the list, so
// callers have to test each item with isinstance before using it. For three spectra of which the
// second is refused, the list is a Reduction, a Refused and a Reduction, and zip with the input
// still pairs them correctly. Malformed input is different and raises before any work starts.
// Converting everything first is what allows this, and it is also needed because Python objects
// may not be touched once the GIL is released. A key in an item's own dict wins over the same
// keyword of the call.
inline constexpr const char* kReduceManyDoc = R"doc(Reduce many spectra on a pool of threads.

Parameters
----------
spectra : sequence
    Each item an (x, mu) pair, a Spectrum (as read_spectrum returns it;
    its title is used), or a dict with keys 'x' and 'mu' and any parameters
    of reduce of its own ('x1', 's', 'title', ...), which override those
    given to this call.
threads : int, default 0
    Number of threads; 0 uses every core the machine has.
**parameters
    The parameters of reduce common to every spectrum (x1, x2, xx1, xx2,
    flat, kpower, s, norm, title, fname).

Returns
-------
list
    In the order of `spectra`: a Reduction for each spectrum reduced, the
    Refused exception object (not raised) for each spectrum refused. One
    refusal never stops the others.

Raises
------
TypeError, ValueError
    When an item is not of one of these forms, a parameter is unknown,
    missing or of the wrong type, or x or mu is no sequence of numbers;
    then nothing is reduced.

The inputs are converted first; then the GIL is released while all the
reductions run.
)doc";

// Several shapes follow from the grids stated here. R has 325 points in steps of pi/128, so it
// ends at 324 * pi/128, about 7.95 A; k_grid with nr = 200 ends at 199 * 0.0625 = 12.4375 1/A. An
// analysis range of 30 to 800 eV gives kmin near 2.81 and kmax near 14.49, since k is the square
// root of about 0.2625 times the energy. With kpower = 2 the transform is in A^-3. The measures in
// fits can hold NaN, so a plain min or max over them gives NaN; numpy's nanmin and nanmax skip it.
inline constexpr const char* kReductionDoc = R"doc(The result of one reduction (one run of the program).

Arrays are read-only float32 numpy views, holding exactly what the tables
print to 7 digits; copy them (np.array(r.chi)) to change them.

Attributes
----------
k, chi, background : ndarray, float32, shape (nr,)
    k (1/A) at the analysis points, chi(k) there (CHI.DAT), the fitted
    background there (BGR.DAT; absorption units).
k_grid, chikw : ndarray, float32, shape (nr,)
    k (1/A) from 0 in grid steps of 0.0625 and k^kpower x window x chi(k)
    there (CHIKN.DAT).
r, ft_re, ft_im, ft_mod : ndarray, float32, shape (325,)
    Distance R (A) from 0 in steps of pi/128, real and imaginary part and
    modulus of the Fourier transform (FT.DAT; A^-(kpower+1) up to the
    transform's scaling).
S : float32
    The smoothing parameter of the last fit.
nr : int
    Number of analysis points.
kmin, kmax : float32
    The analysis range converted to k, 1/A.
window : ndarray, float32, shape (4,)
    The four corners of the Fourier window, 1/A.
HR, HM, HN : float32
    The measures of the last transform, as the log's last measures line
    shows them: the mean modulus at low R, the main peak, the noise floor.
R_peak : float32
    The R (A) of the largest modulus in the main-peak range.
passes : int
    The number of fits (the last search line's L).
flags : str
    What to look at, as words separated by blanks (the batch summary's
    flags: lowR, peak_at_edge, S_floor, ...), '' for none.
fits : dict of ndarray
    One entry per fit: 'L' (fit number), 'J' (decade of the search), 'S',
    'B' (roughness of the background), 'dlim' (0.02*D, the roughness
    limit), and the measures of the transform 'HR', 'HM', 'HN' (NaN for a
    fit that was not transformed). (r.passes[key] still gives them, with a
    DeprecationWarning.)
spectrum : Spectrum or None
    The spectrum reduced (None for a run read back by read_run or
    unpickled).
log : list of str
    The lines of HISTORY.DAT.
warnings : list of str
    Warnings of the set-up (abscissae out of order).

A Reduction pickles bit for bit (its spectrum aside). In a notebook it
shows the figure chiextract-plot draws of the run, and a table of its
measures.
)doc";

// Here a refusal is neither raised nor returned as an object: the row keeps its place, filled with
// NaN, and the refused array and message tell why. The first example compares with == because that
// works element by element on an array, while "not" or "is" would not. NaN counts as padding only
// at the end of a row: 0.1, 0.2, NaN, NaN is a spectrum of two points. In the Dask example the
// chunks (256, -1) keep each spectrum whole, as a task needs complete rows; 3000 spectra would
// make 12 blocks, the last holding 184.
inline constexpr const char* kReduceStackDoc = R"doc(Reduce a stack of spectra (a time-resolved series) on a pool of threads.

Each row is reduced as reduce() reduces it, with the same parameters, the
GIL released; a row refused is NaN in every array, with its message.

Parameters
----------
energy : array_like, shape (points,) or (spectra, points)
    x of every spectrum (E - E0 in eV, or k in 1/A), shared or one row each.
mu : array_like, shape (spectra, points)
    A row of a 2-D array ends before the NaN at its end: spectra of fewer
    points are padded with NaN, as prep's stack of an HDF5 selection is.
x1, x2, xx1, xx2, flat, kpower, s, norm
    As reduce takes them (prep's stack gives them as 'parameters').
threads : int, default 0
    0: every core.

Returns
-------
dict of numpy arrays, one row per spectrum
    'k', 'chi', 'background', 'k_grid', 'chikw' (float32, (spectra, NR),
    NaN past a spectrum's own nr), 'r' (float32, (325,)), 'ft_re', 'ft_im',
    'ft_mod' (float32, (spectra, 325)), and per spectrum 'S', 'HR', 'HM',
    'HN', 'R_peak' (float32; the last fit's, as chiextract-batch's
    summary), 'nr', 'passes' (int32), 'refused' (bool), 'message' and
    'flags' (lists of str).

    st = chiextract.reduce_stack(x, mu2d, x1=30, x2=800, xx1=50, xx2=750)
    st["chikw"][st["refused"] == False]

    stack = chiextract.prep("series.h5", trans=("data/I0", "data/I1"), spectra="0:3000")
    st = chiextract.reduce_stack(stack["energy"], stack["mu"], **stack["parameters"])

Given Dask arrays (mu, or energy), it returns the same dict of Dask arrays,
nothing computed: each block of whole spectra (mu's chunks along its first
axis) is one task, reduced by this same routine (on `threads` threads of
the worker), on whatever scheduler computes them (a distributed.Client's
cluster too); computed, they hold the bits the numpy arrays give. The
tables are NR wide (the analysis range's points) in every block, 'message'
and 'flags' arrays of str objects.

    import dask.array as da
    st = chiextract.reduce_stack(x, da.from_array(mu2d, chunks=(256, -1)), ...)
    chikw = st["chikw"].compute()
)doc";

// Counting differs between options: columns, scans and Athena groups are numbered from 1, spectra
// and spectrum from 0. spectra excludes its end, so "0:10:3" selects 0, 3, 6 and 9. pre, post,
// range and window are relative to the edge: with E0 at 7112 eV, pre = (-150, -30) covers 6962 to
// 7082 eV. The first example passes the title separately because parameters_dict does not include
// it; adding it there would make that call fail on a repeated keyword. Test exafs_refused for None
// before reducing, as energy and mu are empty otherwise. Keys from energy to exafs_refused are set
// by prepared_dict and must match it.
inline constexpr const char* kPrepDoc = R"doc(Prepare a raw beamline file for the reduction, as chiextract-prep does.

Reads an XDI 1.0 file or a plain column file, forms mu, finds E0 and the
edge step, normalises, bins a scan of more than 1000 points, and chooses
the PARFILE values; writes nothing.

Parameters
----------
path : str or os.PathLike, or a sequence of them
    The raw file, or several files: repeated scans of one sample, each
    prepared on its own, calibrated or aligned, and merged (mean of mu on
    the first used scan's energies), as chiextract-prep --merge does; scans
    that are not repeats of one measurement are refused unless force.
energy : str or int, optional
    The energy column (a label, or a number from 1); default the column
    labelled energy, else the first.
mu : str or int, optional
    A column of mu as measured.
trans : (I0, I1), optional
    Transmission: mu = ln(I0/I1).
fluo : (IF, I0), optional
    Fluorescence: mu = IF/I0; IF may be "a+b+c" or a sequence of columns,
    summed.
e0 : float or "find", optional
    The edge energy in eV, instead of finding it; "find": found from the
    data even where an Athena group holds the E0 its owner chose.
pre, post : (float, float), optional
    The ranges of the pre-edge line and of the post-edge curve, eV relative
    to E0, instead of the rule's (or an Athena group's).
nnorm : int, optional
    The post-edge curve's terms: 1 (a constant), 2 (a line) or 3 (a
    quadratic, the rule's), instead of an Athena group's bkg_nnorm.
group : int or str, optional
    Of an Athena project (path): the group to prepare, its number (from 1)
    or its label (blanks around it aside); its normalisation is the one
    chosen in Athena (bkg_e0, bkg_pre1/2, bkg_nor1/2, bkg_nnorm, a step
    fixed by bkg_fixstep with bkg_step, bkg_flatten, and fft_kmin/kmax)
    unless given here. read_athena lists the groups.
raw : bool, default False
    Keep mu as measured instead of normalising it to an edge step of 1,
    whatever the edge step (one of zero or below is warned of, and then
    'xanes' is None).
units : {"eV", "keV", "deg"}, optional
    The energy column's units, for files that do not state them.
dspacing : float, optional
    The monochromator's d spacing in A, for units="deg".
name : str, optional
    NAME of the spectrum (NAME.dat in the parameters' fname); default the
    file's base name.
range, window : (float, float), optional
    The analysis range and the Fourier window, eV above the edge, instead
    of the chosen ones.
flat : float, optional
kpower : int, optional
s : float, optional
    The other PARFILE values, instead of the chosen ones.
force : bool, default False
    Apply a reference edge more than 25 eV from ref_e0, merge scans that
    are not repeats, and prepare a spectrum whose edge step is under 10
    times its noise, each with a warning.
scan : int or "all", default "all"
    Only block N (from 1) of each file; a file's blocks are its scans.
ref : (A, B), optional
    The reference foil's mu = ln(A/B), per scan; its edge calibrates it.
ref_e0 : float, optional
    The foil's tabulated edge energy in eV; without it the scans after the
    first are shifted so that their reference edges match the first's.
align : bool, default False
    Without a reference: shift each scan after the first so that its
    derivative dmu/dE matches the first's (least squares, to 0.01 eV).
shift : float, default 0
    eV added to every scan after any calibration.
deglitch : bool or float, optional
    Remove the points departing from the median of the other scans by more
    than 8 (or this many) times the scan's noise before the mean.
drop_outliers : bool, default False
    Leave out of the mean a scan more than three times the median deviation.
remove : sequence of float, optional
    Energies (eV, calibrated scale) whose nearest points are removed.

For an HDF5 file (NeXus entries or one group per scan), energy, mu, trans
and fluo name datasets by their paths relative to each entry, and
entry : str or sequence of str, optional
    The entries read ("all": every one); default the only one.
spectra : str, optional
    "A:B[:STEP]": the spectra selected, from 0, B excluded (":" for all).
    Without spectrum, the whole selection is prepared as one stack, as
    chiextract-batch prepares a series, on `threads` threads (0, the
    default: every core); see below.
spectrum : int
    The spectrum of the selection to prepare (from 0); needed when it
    holds several and spectra is not given. e0="first" takes the E0 of the
    first spectrum (of the stack: of the first that prepares).
libhdf5 itself crashes on some damaged files, and here it reads them in
the interpreter's process: check a file of unknown origin with
`chiextract-prep F --list` first, which walks it in a child process.

Returns
-------
dict
    'energy' (E - E0 in eV, float32: the spectrum's x), 'mu' (float32),
    'e0' (eV), 'edge_step' (of mu as measured), 'title', 'parameters' (the
    chosen PARFILE values under the names reduce takes, as read_parfile
    gives them), 'provenance' (the record chiextract-prep writes to
    NAME.prep.json, as a dict), 'spectrum' (a Spectrum for reduce_many),
    and 'name', 'source', 'e0_found', 'e0_stated' (eV or None),
    'normalized', 'points_read', 'points_merged', 'points_written',
    'binned', 'columns', 'formula', 'summary', 'warnings', 'xanes' (the
    text of NAME.nor: energy, mu, pre_edge, post_edge, norm, flat, dflat
    under '#' lines; numpy.loadtxt reads it), 'exafs_refused' (None, or why
    a scan has no EXAFS to reduce, and so no spectrum and no parameters:
    too few points past its edge, data ending less than 150 eV past E0,
    or an analysis range narrower than 3 1/A; then 'energy' and 'mu' are
    empty), and 'scans' (one
    record per scan: source, sha256, scan, e0_found, e0_ref, energy_shift
    in eV, deviation, outlier, used, glitches, suspects, removed,
    deglitched), 'scans_used', 'points_dropped'.

    p = chiextract.prep("feo_rt1.xdi")
    r = chiextract.reduce(p["energy"], p["mu"], title=p["title"], **p["parameters"])

Raises
------
Refused
    With chiextract-prep's message when the file cannot be used.
TypeError
    For an unknown option or one of the wrong type.

A stack (spectra given without spectrum) is a dict of one row per
spectrum of the selection, in its order, ready for reduce_stack:
    'energy' (E - E0 in eV) and 'mu' (float32, (spectra, points), NaN past
    a spectrum's own points and in a refused row), 'points' (int32), 'e0'
    and 'edge_step' (float64, NaN for a refused row), 'refused' (bool),
    'message' (the refusal, or the warnings joined by "; "), 'name' (NAME,
    or ENTRY:ROW for a refused row), 'entry' and 'row' (where each was
    read), 'provenance' (each record as a dict, None for a refused row)
    and 'parameters' (the PARFILE values chosen for the first spectrum
    that prepares, which the batch runs every spectrum with, under the
    names reduce_stack takes; None when none prepares). A spectrum that
    cannot be prepared (a value not finite, no edge, no EXAFS part) is a
    refused row; the others are prepared all the same.

    stack = chiextract.prep("series.h5", trans=("data/I0", "data/I1"), spectra=":")
    st = chiextract.reduce_stack(stack["energy"], stack["mu"], **stack["parameters"])
)doc";

}  // namespace chiextract::python
