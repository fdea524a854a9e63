#!/usr/bin/python3
"""Writes the scan-log file fixtures of the tests from the bundled raw files
(tests/data/raw), laid out as a beamline's scan-log control system
writes them. The numbers are the raw files' own; only the layout is made
here. Run it from anywhere:

    tests/data/scanlog/make_scanlog.py

pt_scans.txt   Pt foil (pt_metal_rt.xdi), three scans numbered 1, 2 and 4:
                a label holding one space ("Counter 27", the transmitted
                intensity), a repeated label (I0 twice in scan 1), #@ MCA
                lines with @A data continued over lines, comments between
                rows, a scan aborted after its header (3) and a second scan
                0.5 eV off the first (2). The README's scan-log example.
mno2_zap.txt   MnO2 quick scan (APS10BM_2019.dat) as a ZapEnergy scan in
                keV with the monitor and ion chambers named Mon, Ion1,
                Ion2, a #F line and a rule of dashes where a title could be.
"""
import os

here = os.path.dirname(os.path.abspath(__file__))
raw = os.path.join(here, '..', 'raw')


def rows_of(name, first_data_line):
    out = []
    with open(os.path.join(raw, name)) as f:
        for number, line in enumerate(f, 1):
            if number >= first_data_line and line.strip() and not line.lstrip().startswith('#'):
                out.append(line.split())
    return out


def pt_scans():
    # energy time itrans i0
    rows = rows_of('pt_metal_rt.xdi', 1)
    head = [
        '#F pt_scans.txt',
        '#E 993614245',
        '#D Wed Jun 27 04:10:45 2001',
        '#C Pt metal foil, room temperature  User = tests',
        '#O0 Theta  Energy  Sample x  Sample y',
        '#o0 th en samx samy',
        '#J0 Seconds  Counter 27  I0',
        '',
    ]
    out = head[:]
    # Scan 1: I0 twice (the second a copy of the first).
    out += ['#S 1  ascan  en 11364 12314 417 1', '#D Wed Jun 27 04:10:45 2001', '#T 1  (Seconds)',
            '#G0 0 0 3.13555', '#Q', '#P0 20.38 11364 0.5 1.25', '#C Pt metal foil, scan 1',
            '#N 5', '#L Energy  Seconds  Counter 27  I0  I0']
    for e, t, it, i0 in rows:
        out.append(f'{e} {t} {it} {i0} {i0}')
    out.append('')
    # Scan 2: 0.5 eV off, MCA lines, a comment among the rows.
    out += ['#S 2  ascan  en 11364.5 12314.5 417 1', '#D Wed Jun 27 04:31:02 2001', '#T 1  (Seconds)',
            '#N 4', '#L Energy  Seconds  Counter 27  I0', '#@MCA 16C', '#@CHANN 8 0 7 1',
            '#@CALIB 0 1 0']
    for k, (e, t, it, i0) in enumerate(rows):
        out.append(f'{float(e) + 0.5:.2f} {t} {it} {i0}')
        if k == 10:
            out.append('#C beam refilled')
        if k % 100 == 0:
            out += ['@A 0 1 2 3 \\', ' 4 5 6 7']
    out.append('')
    # Scan 3: aborted before its first point.
    out += ['#S 3  ascan  en 11364 12314 417 1', '#D Wed Jun 27 04:50:11 2001', '#N 4',
            '#L Energy  Seconds  Counter 27  I0', '#C Wed Jun 27 04:50:13 2001.  Scan aborted after 0 points.', '']
    # Scan 4: the first scan again, its own layout.
    out += ['#S 4  ascan  en 11364 12314 417 1', '#D Wed Jun 27 05:02:40 2001', '#N 4',
            '#L Energy  Seconds  Counter 27  I0']
    for e, t, it, i0 in rows:
        out.append(f'{e} {t} {it} {i0}')
    return '\n'.join(out) + '\n'


def mno2_zap():
    # energy Io It Iref If, from line 19 on
    rows = rows_of('APS10BM_2019.dat', 19)
    out = ['#F /data/visitor/mno2/mno2_zap.txt', '#E 1562704515', '#D Tue Jul 9 15:35:15 2019',
           '#C ------------------------------------------------',
           '#O0 Bragg  ZapEnergy', '', '#S 1  zapline  ZapEnergy 6.39 7.19 3464 0.1', '#D Tue Jul 9 15:35:15 2019',
           '#T 0.1  (Seconds)', '#N 5', '#L ZapEnergy  Mon  Ion1  Ion2  Fluo det']
    for e, io, it, iref, fl in rows:
        out.append(f'{float(e) / 1000:.7f} {io} {it} {iref} {fl}')
    return '\n'.join(out) + '\n'


for name, text in (('pt_scans.txt', pt_scans()), ('mno2_zap.txt', mno2_zap())):
    with open(os.path.join(here, name), 'w') as f:
        f.write(text)
