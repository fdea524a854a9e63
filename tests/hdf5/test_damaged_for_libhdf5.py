"""Files on which libhdf5 1.10.8 itself crashes (a wild global heap
reference behind a title, a damaged group's local heap): chiextract-prep
(--list, --list --json, a preparation) and chiextract-batch refuse them with
a message naming the file, and write nothing. The title's reference is
checked in the file's bytes before libhdf5 follows it; the structure is
walked in a child process first, whose crash is a signal, or under a
sanitizer an exit status after its report, so the tests hold the message's
start."""

import os
import pathlib
import shutil
import subprocess

import pytest

PREP = os.environ.get("CHIEXTRACT_PREP_BIN", "chiextract-prep")
BATCH = os.environ.get("CHIEXTRACT_BATCH_BIN", "chiextract-batch")
DAMAGED = pathlib.Path(__file__).parent / "damaged"

SELECTIONS = {
    "wild_global_heap_reference.h5": ["--trans", "data/I0", "data/I1"],
    "damaged_group_local_heap.h5": ["--entry", "all", "--energy", "measurement/energy_enc",
                                    "--trans", "measurement/I0", "measurement/I1"],
}

# The start of each refusal: the wild reference is judged from the file's
# bytes before libhdf5 follows it, the damaged local heap by the child's crash.
REFUSALS = {
    "wild_global_heap_reference.h5": "Error: file {h5}: the file is damaged: the text /entry/title refers to an "
                                     "object its global heap does not hold",
    "damaged_group_local_heap.h5": "Error: libhdf5 could not read {h5}'s structure: the file is damaged "
                                   "(the reader stopped ",
}

RUNS = [
    # id, the program, its arguments after the file (OUT: the output asked for), exit status, stream
    ("prep --list", PREP, ["--list"], 1, "stdout"),
    ("prep --list --json", PREP, ["--list", "--json"], 1, "stdout"),
    ("prep", PREP, ["SELECTION", "--dir", "OUT"], 1, "stdout"),
    # The batch's status for a series it cannot open at all, as for an unreadable list.
    ("batch --results", BATCH, ["SELECTION", "--results", "OUT"], 2, "stderr"),
]


@pytest.mark.parametrize("damaged", sorted(SELECTIONS))
@pytest.mark.parametrize("run", RUNS, ids=[r[0] for r in RUNS])
def test_a_file_libhdf5_crashes_on_is_refused_and_nothing_written(tmp_path, damaged, run):
    _, program, args, status, stream = run
    h5 = tmp_path / "q.h5"
    shutil.copyfile(DAMAGED / damaged, h5)
    argv = [program, h5]
    for a in args:
        argv += SELECTIONS[damaged] if a == "SELECTION" else [tmp_path / "out"] if a == "OUT" else [a]
    done = subprocess.run(list(map(str, argv)), cwd=tmp_path, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    said = getattr(done, stream).decode(errors="replace")
    assert done.returncode == status, (done.returncode, done.stdout, done.stderr)
    assert REFUSALS[damaged].format(h5=h5) in said, said
    if stream == "stdout":
        assert said.startswith("Error"), said
    assert sorted(p.name for p in tmp_path.iterdir()) == ["q.h5"]


def test_following_a_file_libhdf5_crashes_on_is_refused(tmp_path):
    # --follow opens the file as a growing series (SWMR), walked in a child first too.
    h5 = tmp_path / "q.h5"
    shutil.copyfile(DAMAGED / "wild_global_heap_reference.h5", h5)
    done = subprocess.run([BATCH, str(h5), *SELECTIONS["wild_global_heap_reference.h5"],
                           "--follow", "--idle", "5", "--results", str(tmp_path / "out.h5")],
                          cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    said = done.stderr.decode(errors="replace")
    assert done.returncode == 2, (done.returncode, said)
    assert REFUSALS["wild_global_heap_reference.h5"].format(h5=h5) in said, said
    assert not (tmp_path / "out.h5").exists()
