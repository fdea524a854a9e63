#!/usr/bin/python3
"""How chiextract-prep takes the real Athena projects of Debian's
python-xraylarch-doc (81 projects, some 1000 groups), measured group by
group as a user runs it, with Larch (python3-xraylarch) as a second program
that reproduces the steps the projects store. It prints figures and judges
nothing; tests/python/test_athena_real_projects.py holds the same rules to
account.

Of the mu(E) groups with an E0 (kind mu or xanes, bkg_e0 a number):
  raw      --group N --raw gives the arrays (NAME.dat, or NAME.nor of a
           XANES scan) and exit 0;
  steps    of the groups whose stored bkg_step Larch's pre_edge reproduces
           within 1 % from the group's own E0, ranges and post-edge terms
           (bkg_nnorm terms are Larch's nnorm - 1 degree), and that fix no
           step: prep's edge step within 1 % of the stored one;
  fixed    of the groups that fix their step (bkg_fixstep, or is_nor): the
           step exactly the stored one;
  xanes    of the groups whose data end less than 150 eV past E0:
           --group N gives NAME.nor and no PARFILE, exit 0;
and per project, --group all: exit 0 and at least one group written
whenever one group alone prepares.

Usage: bench/athena_projects.py [BUILD_DIR] [--misses]
  BUILD_DIR  a build holding apps/chiextract-prep and the Python module
             (default build/default of the source tree)
  --misses   list every group that misses a figure, with the reason
"""
import concurrent.futures
import contextlib
import io
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import warnings

SRC = pathlib.Path(__file__).resolve().parents[1]
ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
BUILD = pathlib.Path(ARGS[0]).resolve() if ARGS else SRC / "build" / "default"
MISSES = "--misses" in sys.argv
sys.path.insert(0, str(BUILD / "python"))

import numpy as np  # noqa: E402

import chiextract  # noqa: E402

PREP = BUILD / "apps" / "chiextract-prep" / "chiextract-prep"
DOCS = pathlib.Path("/usr/share/doc/python-xraylarch-doc/examples")
JOBS = 6  # the machine is shared
TOLERANCE = 0.01
DIGITS = 0.001  # Athena stores a step to four significant digits at least
EXAFS_REACH = 150  # eV past E0


def projects():
    try:
        listed = subprocess.run(["dpkg", "-L", "python-xraylarch-doc"], capture_output=True, text=True).stdout
        found = sorted(pathlib.Path(p) for p in listed.split() if p.endswith(".prj"))
    except OSError:
        found = []
    return found or sorted(DOCS.rglob("*.prj"))


def number(args, key):
    try:
        v = float(args.get(key))
    except (TypeError, ValueError):
        return None
    return v if np.isfinite(v) else None


def larch_step(g):
    """Larch's pre_edge of the group with its own E0, ranges and terms, or
    None where it cannot run."""
    from larch.xafs import pre_edge
    from larch import Group
    a = g["args"]
    terms = number(a, "bkg_nnorm")
    degree = 2 if terms is None else int(min(max(round(terms), 1), 3)) - 1
    out = Group()
    try:
        with contextlib.redirect_stdout(io.StringIO()), warnings.catch_warnings():
            warnings.simplefilter("ignore")
            pre_edge(np.asarray(g["energy"]), np.asarray(g["mu"]), group=out, e0=g["e0"],
                     pre1=number(a, "bkg_pre1"), pre2=number(a, "bkg_pre2"), norm1=number(a, "bkg_nor1"),
                     norm2=number(a, "bkg_nor2"), nnorm=degree, make_flat=False)
    except Exception:  # Larch refuses ranges holding no point, and the like
        return None
    return float(out.edge_step)


def prep(path, group, folder, *words):
    done = subprocess.run([str(PREP), str(path), "--group", str(group), "--name", "g", "--dir", str(folder), *words],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)
    record = folder / "g.prep.json"
    return done, json.loads(record.read_text()) if record.exists() else None


def measure(path, g, scratch):
    a = g["args"]
    base = pathlib.Path(scratch) / f"{path.stem}-{g['index']}"
    raw, raw_record = prep(path, g["index"], base / "raw", "--raw")
    norm, record = prep(path, g["index"], base / "norm")
    fixed = bool(number(a, "bkg_fixstep")) or bool(number(a, "is_nor"))
    stored = 1.0 if number(a, "is_nor") else number(a, "bkg_step")
    return {
        "project": path.name, "group": g["index"], "label": g["label"].strip(),
        "reach": g["energy"][-1] - g["e0"],
        "raw_ok": raw.returncode == 0 and ((base / "raw" / "g.dat").exists() or (base / "raw" / "g.nor").exists()),
        "raw_error": (raw.stdout + raw.stderr).strip().splitlines()[-1:] if raw.returncode else [],
        "ok": norm.returncode == 0, "error": (norm.stdout + norm.stderr).strip().splitlines()[-1:] if norm.returncode else [],
        "nor": (base / "norm" / "g.nor").exists(), "parfile": (base / "norm" / "PARFILE").exists(),
        "step": record["edge_step"] if record else None, "stored": stored, "fixed": fixed,
    }


def group_all(path, scratch):
    folder = pathlib.Path(scratch) / f"{path.stem}-all"
    done = subprocess.run([str(PREP), str(path), "--group", "all", "--dir", str(folder)], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL)
    rows = (folder / "groups.csv").read_text().splitlines()[1:] if (folder / "groups.csv").exists() else []
    written = [r for r in rows if ",skipped," not in r]
    return {"project": path.name, "status": done.returncode, "written": len(written)}


def close(a, b, tolerance=TOLERANCE):
    return a is not None and b is not None and b != 0 and abs(a / b - 1) < tolerance


def share(part, whole, what):
    print(f"  {what}: {len(part)} of {len(whole)} ({100.0 * len(part) / max(len(whole), 1):.1f} %)")


def main():
    paths = projects()
    groups = []
    for path in paths:
        for g in chiextract.read_athena(path):
            if g["kind"] in ("mu", "xanes") and g["e0"] is not None:
                groups.append((path, g))
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        rows = list(pool.map(lambda pg: measure(pg[0], pg[1], scratch), groups))
        alls = list(pool.map(lambda p: group_all(p, scratch), paths))
    # Larch in the main thread: it does not run in others.
    for r, (_, g) in zip(rows, groups):
        r["larch"] = None if r["fixed"] else larch_step(g)
    print(f"{len(paths)} projects, {len(groups)} mu(E) groups with an E0")
    raw_ok = [r for r in rows if r["raw_ok"]]
    share(raw_ok, rows, "--raw gives the arrays")
    reproduced = [r for r in rows if not r["fixed"] and close(r["larch"], r["stored"])]
    steps = [r for r in reproduced if close(r["step"], r["stored"])]
    share(steps, reproduced, "of the groups whose stored step Larch reproduces within 1 %, prep's within 1 %")
    digits = [r for r in reproduced if close(r["step"], r["stored"], DIGITS)]
    share(digits, reproduced, "  and prep's within 0.1 % (the digits a project stores)")
    larch_digits = [r for r in reproduced if close(r["larch"], r["stored"], DIGITS)]
    share(larch_digits, reproduced, "  and Larch's within 0.1 %")
    fixed = [r for r in rows if r["fixed"]]
    exact = [r for r in fixed if r["step"] == r["stored"]]
    share(exact, fixed, "of the groups that fix their step, prep's step exactly the stored one")
    short = [r for r in rows if r["reach"] < EXAFS_REACH]
    xanes = [r for r in short if r["ok"] and r["nor"] and not r["parfile"]]
    share(xanes, short, f"of the groups ending less than {EXAFS_REACH} eV past E0, NAME.nor, no PARFILE, exit 0")
    alone = {r["project"] for r in rows if r["ok"]}
    empty = [a for a in alls if a["project"] in alone and (a["status"] != 0 or a["written"] == 0)]
    print(f"  --group all writes nothing (or fails) on {len(empty)} of the {len(alone)} projects "
          f"where a group prepares alone: {[a['project'] for a in empty]}")
    if MISSES:
        for r in rows:
            if not r["raw_ok"]:
                print("raw", r["project"], r["group"], r["label"], r["raw_error"])
        for r in reproduced:
            if not close(r["step"], r["stored"]):
                print("step", r["project"], r["group"], r["label"], r["step"], r["stored"], r["larch"], r["error"])
        for r in fixed:
            if r["step"] != r["stored"]:
                print("fixed", r["project"], r["group"], r["label"], r["step"], r["stored"], r["error"])
        for r in short:
            if r not in xanes:
                print("xanes", r["project"], r["group"], r["label"], round(r["reach"], 1), r["ok"], r["nor"],
                      r["parfile"], r["error"])


if __name__ == "__main__":
    main()
