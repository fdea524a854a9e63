#!/usr/bin/env python3
"""Runs the examples of one page of the guide (or of the README) as written.

    run_examples.py PAGE.md --source SRC --build DIR [--keep]

The page's blocks run in order in one scratch copy of the source tree
(without its build folders, but with build/default a link to the build
DIR), each from the top of that copy, with DIR/bin, the programs, first on
PATH, DIR/python, the module, on PYTHONPATH, and `python3` the interpreter
running this script: as a user's shell is after the README's first command. What a block writes stays for the page's later
blocks. The conventions (docs/development.md, "Examples that run"):

- a ``sh`` block is a script: every command must succeed;
- a ``console`` block holds ``$ COMMAND`` lines, each followed by lines the
  command must print (standard output and standard error together), in
  that order, other lines allowed between them; ``...`` in a line stands
  for any text, a line of ``...`` alone is for the reader; a last line
  ``[exit N]`` says the command ends with status N (else 0); the
  commands of a block run in one shell, one after the other;
- a ``pycon`` block is a doctest, a ``python`` block a script;
- a block whose fence follows the line ``<!-- example: not run (WHY) -->``
  is not run, nor are blocks of other languages.

Exit status 0 when every block did as the page says, 1 otherwise (each
failure named with the page's line), 2 for a page that breaks the
conventions.
"""

import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

RUN_LANGUAGES = ("sh", "console", "pycon", "python")
NOT_RUN = re.compile(r"^<!--\s*example:\s*not run\b.*-->\s*$")
EXIT_LINE = re.compile(r"^\[exit (\d+)\]$")
BLOCK_SECONDS = 300
# What the scratch copy leaves out: builds, the repository, installed node modules.
SKIP_NAMES = {".git", "build", "node_modules", "__pycache__"}


class PageError(Exception):
    """The page breaks the conventions."""


def blocks_of(text):
    """The fenced blocks of a Markdown page: (line, language, lines, not_run)."""
    lines = text.split("\n")
    found = []
    i = 0
    while i < len(lines):
        m = re.match(r"^(`{3,}|~{3,})\s*([\w+-]*)", lines[i])
        if not m:
            i += 1
            continue
        fence, language = m.group(1), m.group(2)
        not_run = i > 0 and bool(NOT_RUN.match(lines[i - 1].strip()))
        start = i + 1
        j = start
        while j < len(lines) and not lines[j].startswith(fence):
            j += 1
        if j == len(lines):
            raise PageError(f"line {i + 1}: a block that is never closed")
        found.append((i + 1, language, lines[start:j], not_run))
        i = j + 1
    return found


def console_commands(first_line, lines):
    """The commands of a console block: (line, command, expected lines, status)."""
    commands = []
    for n, line in enumerate(lines, start=first_line + 1):
        if line.startswith("$ "):
            commands.append([n, line[2:], [], 0])
        elif not commands:
            raise PageError(f"line {n}: a console block starts with '$ COMMAND'")
        elif commands[-1][1].endswith("\\") and not commands[-1][2]:
            commands[-1][1] += "\n" + line
        elif EXIT_LINE.match(line.strip()):
            commands[-1][3] = int(EXIT_LINE.match(line.strip()).group(1))
        elif line.strip() != "...":
            commands[-1][2].append(line.rstrip())
    return commands


def line_pattern(expected):
    """A shown line as a pattern: `...` stands for any text."""
    return re.compile("^" + ".*".join(re.escape(part) for part in expected.split("...")) + "$")


def missing_lines(expected, output):
    """The first shown line not found, in order, among the output's lines."""
    got = [line.rstrip() for line in output.split("\n")]
    at = 0
    for line in expected:
        pattern = line_pattern(line)
        while at < len(got) and not pattern.match(got[at]):
            at += 1
        if at == len(got):
            return line
        at += 1
    return None


def run_shell(script, cwd, env):
    done = subprocess.run(["bash", "-c", script], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=BLOCK_SECONDS)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def check_sh(line, lines, cwd, env):
    status, output = run_shell("set -eo pipefail\n" + "\n".join(lines), cwd, env)
    if status != 0:
        return [f"line {line}: the sh block ended with status {status}:\n{output}"]
    return []


def check_console(line, lines, cwd, env):
    """The block's commands in one shell, one after the other, each output
    ended by a marker line holding the command's status."""
    commands = console_commands(line, lines)
    marker = "@@chiextract-example-status@@"
    script = "".join(f"{command}\nprintf '\\n{marker} %d\\n' $?\n"
                     for _, command, _, _ in commands)
    _, output = run_shell(script, cwd, env)
    parts = re.split(rf"\n{marker} (\d+)\n", output)
    failures = []
    for i, (n, command, expected, status) in enumerate(commands):
        if 2 * i + 1 >= len(parts):
            failures.append(f"line {n}: '{command}' was never reached (the shell ended):\n"
                            + parts[-1])
            break
        got, got_status = parts[2 * i], int(parts[2 * i + 1])
        if got_status != status:
            failures.append(f"line {n}: '{command}' ended with status {got_status}, "
                            f"the page says {status}:\n{got}")
            continue
        missing = missing_lines(expected, got)
        if missing is not None:
            failures.append(f"line {n}: '{command}' did not print, in the order shown:\n"
                            f"  {missing}\nIt printed:\n{got}")
    return failures


def check_python(line, lines, cwd, env):
    done = subprocess.run([sys.executable, "-c", "\n".join(lines)], cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=BLOCK_SECONDS)
    if done.returncode != 0:
        return [f"line {line}: the python block ended with status {done.returncode}:\n"
                + done.stdout.decode("utf-8", "replace")]
    return []


def check_pycon(line, lines, cwd, env):
    """A doctest, in a child interpreter of the page's environment."""
    script = (
        "import doctest, sys\n"
        "text = sys.stdin.read()\n"
        "test = doctest.DocTestParser().get_doctest(text, {'__name__': '__main__'}, "
        f"'line {line}', 'page', {line})\n"
        "runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)\n"
        "runner.run(test)\n"
        "sys.exit(1 if runner.failures else 0)\n")
    done = subprocess.run([sys.executable, "-c", script], cwd=cwd, env=env,
                          input="\n".join(lines).encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=BLOCK_SECONDS)
    if done.returncode != 0:
        return [f"line {line}: the pycon block's doctest failed:\n"
                + done.stdout.decode("utf-8", "replace")]
    return []


CHECKS = {"sh": check_sh, "console": check_console, "python": check_python, "pycon": check_pycon}


LINK = re.compile(r"\]\(([^)\s]+)\)")


def missing_links(page, text):
    """The page's links to files (Markdown links and images, relative to
    the page) that name no file: a page moved or renamed leaves them."""
    missing = []
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        m = re.match(r"^(`{3,}|~{3,})", line)
        if m and (fence is None or m.group(1).startswith(fence)):
            fence = m.group(1) if fence is None else None
            continue
        if fence is not None:
            continue
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target) or target.startswith("#"):
                continue
            if not (page.parent / target.split("#")[0]).exists():
                missing.append(f"line {number}: the link {target} names no file")
    return missing


PROGRAM = re.compile(r"(?<![\w./-])(chiextract(?:_norm|-[a-z]+)?)(?![\w./-])")


def programs_not_built(blocks, build):
    """The programs the page's blocks run that the build has not, and the
    module its Python needs: a copy installed elsewhere on PATH or the
    interpreter's path (/usr/local) would run in their place."""
    called = {m for _, language, lines, _ in blocks if language in ("sh", "console")
              for line in lines for m in PROGRAM.findall(line)}
    missing = [f"the page runs {name}, which {build / 'bin'} does not hold"
               for name in sorted(called) if not (build / "bin" / name).exists()]
    python = [b for b in blocks if b[1] in ("pycon", "python")]
    if python and not (build / "python" / "chiextract" / "__init__.py").exists():
        missing.append(f"the page runs Python, and {build / 'python'} holds no module chiextract")
    return missing


def scratch_copy(source, into):
    shutil.copytree(source, into, symlinks=True,
                    ignore=lambda _, names: [n for n in names if n in SKIP_NAMES])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("page")
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--keep", action="store_true", help="keep the scratch copy")
    args = parser.parse_args()
    page = pathlib.Path(args.page)
    text = page.read_text(encoding="utf-8")
    try:
        blocks = blocks_of(text)
    except PageError as e:
        print(f"{page}: {e}")
        return 2
    runnable = [b for b in blocks if b[1] in RUN_LANGUAGES and not b[3]]
    work = pathlib.Path(tempfile.mkdtemp(prefix="chiextract-examples-"))
    tree = work / "tree"
    scratch_copy(args.source, tree)
    build = pathlib.Path(args.build).resolve()
    (tree / "build").mkdir()
    (tree / "build" / "default").symlink_to(build)
    # `python3` in a block is the interpreter the build's module is for,
    # the one running this script, as it is on a Debian machine.
    interpreter = work / "interpreter"
    interpreter.mkdir()
    (interpreter / "python3").symlink_to(sys.executable)
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([str(build / "bin"), str(interpreter), env.get("PATH", "")])
    env["PYTHONPATH"] = str(build / "python")
    env["LC_ALL"] = "C.UTF-8"
    failures = missing_links(page, text) + programs_not_built(runnable, build)
    try:
        for line, language, lines, _ in runnable:
            try:
                failures += CHECKS[language](line, lines, tree, env)
            except PageError as e:
                print(f"{page}: {e}")
                return 2
            except subprocess.TimeoutExpired:
                failures.append(f"line {line}: the {language} block ran past {BLOCK_SECONDS} s")
    finally:
        if args.keep:
            print(f"scratch copy kept in {tree}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(f"{page}:{failure}")
    if not failures:
        skipped = len([b for b in blocks if b[1] in RUN_LANGUAGES and b[3]])
        print(f"{page}: every link names a file and every example runs as shown ({len(runnable)} blocks run, "
              f"{skipped} marked not run)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
