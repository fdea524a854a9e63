#!/usr/bin/env python3
"""Every option a program's --help lists is named in its chapters of the
guide and in its man page.

A new option, or one renamed, that its chapter does not mention fails here
with the program, the option and the pages that lack it. --help and
--version, which every program has, are named once in the guide's index.

    options_named.py --source SOURCE_DIR --build BUILD_DIR
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

# Each program, its man page and the chapters that teach it.
PROGRAMS = {
    "chiextract": ("chiextract.1", ["run.md"]),
    "chiextract_norm": ("chiextract.1", ["run.md"]),
    "chiextract-prep": ("chiextract-prep.1", ["prep/*.md", "merge.md"]),
    "chiextract-plot": ("chiextract-plot.1", ["figures.md"]),
    "chiextract-batch": ("chiextract-batch.1",
                         ["batch.md", "follow.md", "series.md", "cluster.md"]),
    "chiextract-series": ("chiextract-series.1", ["series.md"]),
    "chiextract-export": ("chiextract-export.1", ["export.md"]),
    "chiextract-tune": ("chiextract-tune.1", ["tune.md"]),
}
EVERY_PROGRAMS = {"--help", "--version"}

# An option as the help's first column shows it: "  -o,--out TEXT",
# "  --list", "      --version" (the core programs' own help).
HELP_OPTION = re.compile(r"^\s{2,}(?:-[A-Za-z],\s?)?(--[a-z][a-z0-9-]*)", re.M)


def options_of(program):
    done = subprocess.run([str(program), "--help"], capture_output=True, text=True,
                          timeout=60, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit(f"{program.name} --help: exit {done.returncode}\n{done.stderr}")
    return sorted(set(HELP_OPTION.findall(done.stdout)) - EVERY_PROGRAMS)


def names(option, text):
    """Whether TEXT names OPTION itself, not only a longer one it begins."""
    return re.search(re.escape(option) + r"(?![a-z0-9-])", text) is not None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    args = parser.parse_args()
    docs = args.source / "docs"
    index = (docs / "index.md").read_text()
    missing = [f"docs/index.md does not name {o}" for o in sorted(EVERY_PROGRAMS)
               if not names(o, index)]
    for name, (man, chapters) in PROGRAMS.items():
        pages = sorted({p for pattern in chapters for p in docs.glob(pattern)})
        guide = "\n".join(p.read_text() for p in pages)
        manual = (args.source / "man" / man).read_text().replace("\\-", "-")
        shown = ", ".join(str(p.relative_to(args.source)) for p in pages)
        for option in options_of(args.build / "bin" / name):
            if not names(option, guide):
                missing.append(f"{name} {option}: not in {shown}")
            if not names(option, manual):
                missing.append(f"{name} {option}: not in man/{man}")
    if missing:
        sys.exit("Options of --help the guide or the man page does not name:\n  "
                 + "\n  ".join(missing))
    print("every option of every program's --help is named in its chapters and man page")


if __name__ == "__main__":
    main()
