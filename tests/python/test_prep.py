"""prep on the real beamline files against chiextract-prep: the same
spectrum to the bit, the same PARFILE values, provenance and summary."""

import io
import json
import os
import subprocess

import numpy as np
import pytest

import chiextract
from conftest import BUILD_DIR, SOURCE_DIR

PREP = os.environ.get("CHIEXTRACT_PREP_BIN", str(BUILD_DIR / "apps/chiextract-prep/chiextract-prep"))
RAW = SOURCE_DIR / "tests" / "data" / "raw"

# Each raw file with the options its mu needs: (program words, prep keywords).
FILES = [
    ("feo_rt1.xdi", [], {}),
    ("ni_metal_rt.xdi", [], {}),
    ("pt_metal_rt.xdi", ["--trans", "i0", "itrans"], dict(trans=("i0", "itrans"))),
    ("cu_romanglass.xdi", ["--mu", "mufluor"], dict(mu="mufluor")),
    ("cu_10k.xmu", ["--mu", "2"], dict(mu=2)),
    ("APS10BM_2019.dat", ["--trans", "Io", "It"], dict(trans=["Io", "It"])),
    ("NSLS8ID_2019.dat", ["--fluo", "iff", "i0", "--kpower", "3", "--range", "30", "600"],
     dict(fluo=("iff", "i0"), kpower=3, range=(30, 600))),
    # scan-log files made from the raw files: a scan by its #S number, columns by their labels.
    ("../scanlog/pt_scans.txt", ["--scan", "2", "--trans", "I0", "Counter 27"], dict(scan=2, trans=("I0", "Counter 27"))),
    ("../scanlog/mno2_zap.txt", ["--energy", "ZapEnergy", "--trans", "Mon", "Ion1"],
     dict(energy="ZapEnergy", trans=("Mon", "Ion1"))),
]


@pytest.mark.parametrize("name, words, options", FILES, ids=[f[0] for f in FILES])
def test_prep_gives_what_the_program_writes(tmp_path, name, words, options):
    source = str(RAW / name)
    done = subprocess.run([PREP, *words, "--dir", str(tmp_path), source], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=120)
    assert done.returncode == 0, done.stdout
    p = chiextract.prep(source, **options)

    written = chiextract.read_spectrum(tmp_path / f"{p['name']}.dat")
    assert p["energy"].dtype == np.float32 and p["mu"].dtype == np.float32
    assert p["energy"].tobytes() == written.x.tobytes()
    assert p["mu"].tobytes() == written.mu.tobytes()
    assert p["title"] == written.title == p["spectrum"].title
    assert p["parameters"] == chiextract.read_parfile(tmp_path / "PARFILE")
    assert p["provenance"] == json.loads((tmp_path / f"{p['name']}.prep.json").read_text())
    assert p["xanes"] == (tmp_path / f"{p['name']}.nor").read_text()
    assert p["exafs_refused"] is None
    assert done.stdout.splitlines()[:len(p["summary"])] == p["summary"]
    assert done.stderr.splitlines() == p["warnings"]
    assert p["e0"] > 1000 and p["edge_step"] > 0
    assert p["points_written"] == len(p["energy"]) <= chiextract.MAX_POINTS
    # Ready for the reduction as it stands.
    r = chiextract.reduce(p["energy"], p["mu"], title=p["title"], **p["parameters"])
    assert r.nr > 0


def test_a_xanes_scan_gives_its_xanes_and_no_spectrum(tmp_path):
    # The FeO scan cut 20 eV above its edge: too short for the EXAFS.
    lines = (RAW / "feo_rt1.xdi").read_text().splitlines()
    cut = [l for l in lines if l.startswith("#") or float(l.split()[0]) < 7143]
    source = tmp_path / "feo_xanes.xdi"
    source.write_text("\n".join(cut) + "\n")
    p = chiextract.prep(source)
    assert p["exafs_refused"].startswith("only 0 points lie above E0 + 30 eV")
    assert len(p["energy"]) == len(p["mu"]) == 0
    assert any("no EXAFS part" in w for w in p["warnings"])
    nor = np.loadtxt(io.StringIO(p["xanes"]))
    assert nor.shape[1] == 7 and nor.shape[0] > 100
    assert nor[-1, 0] < 7143 and abs(nor[0, 4]) < 0.05  # energies as read; norm about 0 before the edge


def test_a_fluorescence_sum_may_be_a_sequence_of_columns():
    a = chiextract.prep(RAW / "NSLS8ID_2019.dat", fluo=(["iff"], "i0"))
    b = chiextract.prep(RAW / "NSLS8ID_2019.dat", fluo=("iff", "i0"))
    assert a["mu"].tobytes() == b["mu"].tobytes() and a["formula"] == b["formula"]


@pytest.mark.parametrize("path, options, error, message", [
    (RAW / "APS10BM_2019.dat", {}, chiextract.Refused, "does not say which columns make mu"),
    (RAW / "missing.xdi", {}, chiextract.Refused, "Error"),
    (RAW / "feo_rt1.xdi", dict(mu="nosuchcolumn"), chiextract.Refused, "nosuchcolumn"),
    (RAW / "feo_rt1.xdi", dict(smooth=1), TypeError, "unknown option 'smooth'"),
    (RAW / "feo_rt1.xdi", dict(trans="i0"), TypeError, "trans must be a pair"),
    (RAW / "feo_rt1.xdi", dict(mu=2.5), TypeError, "column number"),
    (RAW / "feo_rt1.xdi", dict(s=float("nan")), chiextract.Refused, "parameter s = nan"),
    (RAW / "feo_rt1.xdi", dict(range=(30, float("inf"))), chiextract.Refused, r"range\[1\] = inf"),
])
def test_prep_refusals(path, options, error, message):
    with pytest.raises(error, match=message):
        chiextract.prep(path, **options)
