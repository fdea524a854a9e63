#!/usr/bin/python3
"""Writes the Athena project fixtures of the tests from the bundled raw
files (tests/data/raw), in the forms Athena and other programs
write: old Athena 0.8 (plain, LF), Demeter 0.9 (gzip, CR LF), the JSON form
(gzip) and, with Larch (python3-xraylarch) as an independent writer, the
Perl form Larch writes. The numbers are the raw files' own; the edge
energies are those listed in ../README.md. Run it from anywhere:

    tests/data/athena/make_projects.py
"""
import gzip
import json
import os

here = os.path.dirname(os.path.abspath(__file__))
raw = os.path.join(here, '..', 'raw')


def columns(name, energy=0, mu=1):
    rows = []
    with open(os.path.join(raw, name)) as f:
        for line in f:
            if line.lstrip().startswith('#') or not line.strip():
                continue
            v = line.split()
            rows.append((v[energy], v[mu]))
    return [r[0] for r in rows], [r[1] for r in rows]


def quoted(values):
    return ','.join("'%s'" % v for v in values)


def args_text(pairs, spaced):
    sep = ', ' if spaced else ','
    return sep.join("'%s'%s'%s'" % (k, sep, v) for k, v in pairs)


cu_x, cu_y = columns('cu_10k.xmu')
ni_x, ni_y = columns('ni_metal_rt.xdi')
fe_x, fe_y = columns('feo_rt1.xdi')
# A chi(k) group: k from 2 to 4 by 0.5 and figures of the copper's mu.
chi_k = ['2.0', '2.5', '3.0', '3.5', '4.0']
chi_y = cu_y[40:45]

# Old Athena 0.8: plain, LF, values quoted with blanks after the commas.
old = ["# Athena project file -- Athena version 0.8.056",
       "# This file created at 10:20:30 on 12 July, 2008",
       "# using linux, perl 5.008008, Tk 804.028, and Ifeffit 1.2.10",
       "# -------------------------------------------------------------------------",
       ""]
for gid, label, x, y, extra in (
        ('cu10k', 'Cu foil 10K', cu_x, cu_y,
         [('bkg_e0', '8977.58'), ('bkg_eshift', '0.5'), ('is_xmu', '1'), ('is_chi', '0')]),
        ('nirt', 'Ni foil', ni_x, ni_y,
         [('bkg_e0', '8331.50'), ('bkg_eshift', '0'), ('is_xmu', '1'),
          ('bkg_pre1', '-150'), ('bkg_pre2', '-30'), ('bkg_nor1', '100'), ('bkg_nor2', '600'),
          ('fft_kmin', '3'), ('fft_kmax', '11')]),
        ('cuchi', 'Cu chi', chi_k, chi_y, [('is_chi', '1'), ('is_xmu', '0')]),
        ('nirt', 'Ni foil', ni_x[:80], ni_y[:80], [('bkg_e0', '8331.50'), ('is_xmu', '1'), ('is_bkg', '1')])):
    old += ["$old_group = '%s';" % gid,
            "@args = (%s);" % args_text([('label', label)] + extra, True),
            "@x  = (%s);" % ', '.join("'%s'" % v for v in x),
            "@y  = (%s);" % ', '.join("'%s'" % v for v in y),
            "[record]   # create object and set arrays in slots", ""]
old += ["@journal = ('Cu and Ni foils', 'made from the bundled spectra');",
        "%lcf_data = ();", "@plot_features = ('bkg_e0', 'yes');", "1;", "", "",
        "# Local Variables:", "# truncate-lines: t", "# End:", ""]
with open(os.path.join(here, 'cu_ni_athena08.prj'), 'w', newline='\n') as f:
    f.write('\n'.join(old))

# Demeter 0.9: gzip, CR LF, every value quoted, no blanks, a xanes group.
dem = ["# Athena project file -- Demeter version 0.9.26",
       "# This file created at 2019-02-12T10:23:42",
       "# Using Demeter 0.9.26 with perl 5.026002 and using Larch X.xx on linux",
       "# -------------------------------------------------------------------------",
       "", "@journal = ();", ""]
for gid, label, x, y, extra in (
        ('ebdtv', 'FeO rt', fe_x, fe_y,
         [('bkg_e0', '7122.93'), ('bkg_eshift', '-1.25'), ('bkg_pre1', '-200'), ('bkg_pre2', '-40'),
          ('bkg_nor1', '120'), ('bkg_nor2', '700'), ('fft_kmin', '2.5'), ('fft_kmax', '10'),
          ('datatype', 'xmu'), ('is_xmu', '1'), ('is_chi', '0'), ('is_xanes', '0')]),
        ('qwert', "FeO edge 'xanes'", fe_x[:150], fe_y[:150],
         [('bkg_e0', '7122.93'), ('datatype', 'xanes'), ('is_xmu', '0'), ('is_xanes', '1')])):
    dem += ["$old_group = '%s';" % gid,
            "@args = (%s);" % args_text([('label', label.replace("'", "\\'"))] + extra, False),
            "@x = (%s);" % quoted(x), "@y = (%s);" % quoted(y),
            "[record]   # create object and set arrays in slots", ""]
dem += ["%plot_features = ('e_mu' => 'm', 'e_bkg' => '', 'k_w' => '2');", "1;", ""]
with gzip.GzipFile(os.path.join(here, 'feo_demeter.prj'), 'wb', mtime=0) as f:
    f.write('\r\n'.join(dem).encode())

# The JSON form, gzipped, two groups sharing a label.
doc = {"_____header1": "# Athena project file -- Demeter version 0.9.26",
       "_____header2": "# JSON form, made from the bundled spectra",
       "_____journal": [], "_____order": ["aaaaa", "bbbbb"],
       "aaaaa": {"args": {"label": "Ni", "bkg_e0": 8331.5, "bkg_eshift": "0", "is_xmu": 1},
                 "x": [float(v) for v in ni_x], "y": [float(v) for v in ni_y]},
       "bbbbb": {"args": {"label": "Ni", "bkg_e0": "8331.5", "is_xmu": "1"},
                 "x": [float(v) for v in ni_x[::2]], "y": [float(v) for v in ni_y[::2]]}}
with gzip.GzipFile(os.path.join(here, 'ni_json.prj'), 'wb', mtime=0) as f:
    f.write(json.dumps(doc, indent=1).encode())

# The owners' normalisations (Demeter 0.9, plain, LF): the Ni foil with
# each number of post-edge terms (the first also flagged is_proj, not
# flattened, its label between blanks), with a step fixed by hand, flagged
# normalised already (is_nor), and upside down (mu negated: a step below
# zero); the FeO scan cut 120 eV past its edge (a XANES densely sampled).
ni_ranges = [('bkg_e0', '8331.50'), ('bkg_pre1', '-150'), ('bkg_pre2', '-30'), ('bkg_nor1', '100'),
             ('bkg_nor2', '600'), ('is_xmu', '1'), ('datatype', 'xmu')]
fe_last = max(i for i, v in enumerate(fe_x) if float(v) < 7122.93 + 120)
own = ["# Athena project file -- Demeter version 0.9.26",
       "# This file created at 2024-05-02T09:10:11",
       "# Using Demeter 0.9.26 with perl 5.036000 and using Larch X.xx on linux",
       "# -------------------------------------------------------------------------", ""]
for gid, label, x, y, extra in (
        ('aaaaa', '  Ni nnorm 1 ', ni_x, ni_y,
         ni_ranges + [('bkg_nnorm', '1'), ('is_proj', '1'), ('bkg_flatten', '0'), ('bkg_step', '1.9')]),
        ('aaaab', 'Ni nnorm 2', ni_x, ni_y, ni_ranges + [('bkg_nnorm', '2'), ('bkg_flatten', '1')]),
        ('aaaac', 'Ni nnorm 3', ni_x, ni_y, ni_ranges + [('bkg_nnorm', '3'), ('bkg_flatten', '1')]),
        ('aaaad', 'Ni fixed', ni_x, ni_y,
         ni_ranges + [('bkg_nnorm', '3'), ('bkg_fixstep', '1'), ('bkg_step', '0.8'), ('bkg_flatten', '1')]),
        ('aaaae', 'Ni upside down', ni_x, ['%.6g' % -float(v) for v in ni_y], ni_ranges + [('bkg_nnorm', '3')]),
        ('aaaaf', 'FeO xanes', fe_x[:fe_last + 1], fe_y[:fe_last + 1],
         [('bkg_e0', '7122.93'), ('bkg_nnorm', '2'), ('is_xmu', '1'), ('datatype', 'xmu')]),
        ('aaaag', 'Ni normalised', ni_x, ni_y, ni_ranges + [('is_nor', '1'), ('bkg_step', '1')])):
    own += ["$old_group = '%s';" % gid,
            "@args = (%s);" % args_text([('label', label)] + extra, False),
            "@x = (%s);" % quoted(x), "@y = (%s);" % quoted(y),
            "[record]   # create object and set arrays in slots", ""]
own += ["@journal = ();", "1;", ""]
with open(os.path.join(here, 'owners.prj'), 'w', newline='\n') as f:
    f.write('\n'.join(own))

# How the two programs that fit Athena projects take a range's ends
# (Demeter 0.9 with Ifeffit, plain, LF): Athena's own fits from the point
# nearest each end to the point nearest the other, both taken; its fits
# made with Larch from the last point at or below the start up to the point
# nearest the end, left out; and a quadratic asked for over a post-edge range
# shorter than 100 eV fitted by Athena as a line. The steps stored are
# those fits' own, made here with numpy, to seven digits. Groups: the Ni
# foil as Athena fits it; the same last normalised with Larch (its stored
# step that of Larch's ends); a short post-edge range; and normalised
# already (is_nor) with its points from E0 + 3 eV on, E0 below them.
def ends_fits():
    import numpy as np
    e = np.array([float(v) for v in ni_x])
    mu = np.array([float(v) for v in ni_y])
    e0 = 8331.5

    def nearest(at):
        i = int(np.searchsorted(e, at))
        if i == 0 or i == len(e):
            return min(i, len(e) - 1)
        return i - 1 if at - e[i - 1] <= e[i] - at else i

    def points(lo, hi, larch):
        if not larch:
            return nearest(e0 + lo), nearest(e0 + hi) + 1
        start = max(int(np.searchsorted(e, e0 + lo, side='right')) - 1, 0)
        return start, max(start + 2, nearest(e0 + hi))

    def curves(pre, post, degree, larch):
        a, b = points(*pre, larch)
        line = np.polyfit(e[a:b] - e0, mu[a:b], 1)
        a, b = points(*post, larch)
        return line, np.polyfit(e[a:b] - e0, mu[a:b], degree)

    def step(pre, post, degree, larch):
        line, curve = curves(pre, post, degree, larch)
        return '%.7g' % (curve[-1] - line[-1])

    pre, post, short = (-150, -30), (75, 420), (60, 150)
    line, curve = curves(pre, post, 2, False)
    first = int(np.searchsorted(e, e0 + 3))
    normalised = (mu - np.polyval(line, e - e0)) / (curve[-1] - line[-1])
    ranges = lambda p, q: [('bkg_e0', '8331.5'), ('bkg_pre1', str(p[0])), ('bkg_pre2', str(p[1])),
                           ('bkg_nor1', str(q[0])), ('bkg_nor2', str(q[1])), ('bkg_nnorm', '3'),
                           ('is_xmu', '1'), ('datatype', 'xmu')]
    return [('ends1', 'Ni as Athena fits it', ni_x, ni_y, ranges(pre, post) + [('bkg_step', step(pre, post, 2, False))]),
            ('ends2', 'Ni last normalised with Larch', ni_x, ni_y,
             ranges(pre, post) + [('bkg_step', step(pre, post, 2, True))]),
            ('ends3', 'Ni short post-edge', ni_x, ni_y, ranges(pre, short) + [('bkg_step', step(pre, short, 1, False))]),
            ('ends4', 'Ni normalised', ni_x[first:], ['%.8g' % v for v in normalised[first:]],
             ranges(pre, post) + [('is_nor', '1'), ('bkg_step', '1')])]


ends = ["# Athena project file -- Demeter version 0.9.26",
        "# This file created at 2024-05-03T14:15:16",
        "# Using Demeter 0.9.26 with perl 5.036000 and using Ifeffit 1.2.12 on linux",
        "# -------------------------------------------------------------------------", ""]
try:
    groups = ends_fits()
except ImportError:
    print('numpy is missing: athena_ends.prj is left as it is')
else:
    for gid, label, x, y, extra in groups:
        ends += ["$old_group = '%s';" % gid,
                 "@args = (%s);" % args_text([('label', label)] + extra, False),
                 "@x = (%s);" % quoted(x), "@y = (%s);" % quoted(y),
                 "[record]   # create object and set arrays in slots", ""]
    ends += ["@journal = ();", "1;", ""]
    with open(os.path.join(here, 'athena_ends.prj'), 'w', newline='\n') as f:
        f.write('\n'.join(ends))

# Larch's own writer.
try:
    import numpy as np
    from larch import Group
    from larch.io import create_athena
except ImportError:
    print('python3-xraylarch is missing: larch_cu.prj is left as it is')
else:
    prj = create_athena(os.path.join(here, 'larch_cu.prj'))
    g = Group(energy=np.array([float(v) for v in cu_x]), mu=np.array([float(v) for v in cu_y]),
              e0=8977.58, filename='cu_10k.xmu', athena_id='larch')
    prj.add_group(g)
    prj.save(use_gzip=True)
