"""chiextract-batch F.h5 ... --results OUT.h5 --follow while a writer process
(h5py in SWMR mode, follow_writer.py) appends to F.h5: every spectrum is in
OUT.h5 soon after it is written (the delays measured from the writer's
timestamps and printed; asserted only loosely, the machine being shared),
and the OUT.h5 left at the end is byte for byte the one a batch over the
finished file writes. Stopped by SIGKILL, then --resume --follow: nothing
lost, nothing twice. The report page in headless Chromium grows between
two loads while the series does."""

import json
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import BUILD_DIR, results_rows

h5py = pytest.importorskip("h5py")

BATCH = pathlib.Path(os.environ.get(
    "CHIEXTRACT_BATCH_BIN", BUILD_DIR / "apps" / "chiextract-batch" / "chiextract-batch"))
WRITER = pathlib.Path(__file__).resolve().parent / "follow_writer.py"
STACK = ["--trans", "data/I0", "data/I1", "--time", "data/time"]
SCANS = ["--entry", "all", "--trans", "measurement/I0", "measurement/I1"]
# s: what a busy machine may add to the second asked for; a sanitizer's
# build reduces several times slower and falls behind a writer of 100/s.
SANITIZED = "ASAN_OPTIONS" in os.environ or "tsan" in os.environ.get("LD_PRELOAD", "")
LOOSE_DELAY = 60.0 if SANITIZED else 10.0


def start_writer(folder, mode, count, rate, *extra):
    return subprocess.Popen([sys.executable, str(WRITER), mode, "in.h5", str(count), str(rate),
                             "times.json", *map(str, extra)], cwd=folder)


def wait_for(path, timeout=30):
    end = time.time() + timeout
    while not path.exists():
        assert time.time() < end, f"{path} never appeared"
        time.sleep(0.02)


def start_follow(folder, selection, *extra):
    return subprocess.Popen([str(BATCH), "in.h5", *selection, "--results", "out.h5", "--follow",
                             "-j", "4", "--idle", "30", *extra],
                            cwd=folder, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)


def watch_rows(folder, follower):
    """The time.time() at which OUT.h5 first held each number of rows."""
    seen = {}
    while True:
        running = follower.poll() is None
        n = results_rows(folder / "out.h5")
        now = time.time()
        for i in range(len(seen), n):
            seen[i] = now
        if not running:  # the rows of its last gather looked at once more
            return seen
        time.sleep(0.02)


def batch_of_finished(folder, selection):
    done = subprocess.run([str(BATCH), "in.h5", *selection, "--results", "whole.h5", "-j", "4",
                           "--no-report"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    return (folder / "whole.h5").read_bytes()


@pytest.mark.parametrize("mode,count,rate,selection", [
    ("stack", 300, 100, STACK),   # a stack growing by rows
    ("scans", 12, 4, SCANS),      # scan groups filled one after the other
])
def test_every_spectrum_comes_soon_and_the_end_is_the_batch_of_the_finished_file(
        tmp_path, mode, count, rate, selection):
    writer = start_writer(tmp_path, mode, count, rate)
    wait_for(tmp_path / "in.h5.ready")
    follower = start_follow(tmp_path, selection)
    seen = watch_rows(tmp_path, follower)
    assert writer.wait(timeout=120) == 0
    err = follower.stderr.read().decode()
    assert follower.returncode == 0, err
    times = json.loads((tmp_path / "times.json").read_text())
    assert len(seen) == count == len(times), (len(seen), err)
    delays = [seen[i] - times[i] for i in range(count)]
    print(f"{mode}: write-to-row delay median {statistics.median(delays):.3f} s, "
          f"max {max(delays):.3f} s over {count} spectra at {rate}/s")
    assert max(delays) < LOOSE_DELAY
    assert (tmp_path / "out.h5").read_bytes() == batch_of_finished(tmp_path, selection)
    assert not (tmp_path / "out.h5.parts").exists()
    page = (tmp_path / "out.report.html").read_text()
    assert "http-equiv=\"refresh\"" not in page  # the series ended: no more reloading


def test_killed_then_resumed_loses_nothing_and_runs_nothing_twice(tmp_path):
    # SWMR has one writer: it runs to the end while the follower is killed
    # in the middle of the series and a second one resumes.
    writer = start_writer(tmp_path, "stack", 300, 60)
    wait_for(tmp_path / "in.h5.ready")
    follower = start_follow(tmp_path, STACK, "--no-report")
    end = time.time() + 60
    while results_rows(tmp_path / "out.h5") < 60:
        assert time.time() < end and follower.poll() is None
        time.sleep(0.02)
    follower.send_signal(signal.SIGKILL)
    follower.wait()
    parts = list((tmp_path / "out.h5.parts").glob("rows-*.part"))
    assert parts, "the killed run kept its finished rows as parts"
    kept = sum(int(p.stem.split("-")[2]) for p in parts)
    resumed = start_follow(tmp_path, STACK, "--no-report", "--resume")
    assert writer.wait(timeout=120) == 0
    resumed.wait(timeout=120)
    assert resumed.returncode == 0, resumed.stderr.read().decode()
    with h5py.File(tmp_path / "out.h5", "r") as f:
        names = list(f["entry/results/name"][:])
        assert f["entry/results/time"][:].tolist() == [0.5 * k for k in range(300)]
    assert len(names) == len(set(names)) == 300
    assert kept >= 60
    assert (tmp_path / "out.h5").read_bytes() == batch_of_finished(tmp_path, STACK)


def test_a_stop_signal_keeps_what_is_done_and_idle_ends_the_run(tmp_path):
    writer = start_writer(tmp_path, "stack", 300, 100, "--stop-after", 40)
    try:
        wait_for(tmp_path / "times.json", timeout=60)
        idle = subprocess.run([str(BATCH), "in.h5", *STACK, "--results", "out.h5", "--follow",
                               "--idle", "1", "-j", "2", "--no-report"], cwd=tmp_path,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        assert idle.returncode == 0, idle.stderr
        assert results_rows(tmp_path / "out.h5") == 40
        assert (tmp_path / "out.h5.parts").exists()  # kept: the writer has not finished
        unclosed = ("the writer of in.h5 has not closed it (it stopped writing, or died): out.h5 holds the 40 "
                    "spectra complete so far, and out.h5.parts the rest of the run; if the writer goes on, the "
                    "same command with --resume goes on with it")
        assert unclosed in idle.stderr.decode(), idle.stderr
        term = start_follow(tmp_path, STACK, "--no-report")
        time.sleep(1.5)
        term.send_signal(signal.SIGTERM)
        assert term.wait(timeout=60) == 128 + signal.SIGTERM
        assert results_rows(tmp_path / "out.h5") == 40
        # A writer killed leaves its file open for ever: said so again.
        writer.kill()
        writer.wait()
        resumed = subprocess.run([str(BATCH), "in.h5", *STACK, "--results", "out.h5", "--follow", "--resume",
                                  "--idle", "1", "--no-report", "--quiet"], cwd=tmp_path,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        assert resumed.returncode == 0, resumed.stderr
        assert unclosed in resumed.stderr.decode(), resumed.stderr
        assert results_rows(tmp_path / "out.h5") == 40
    finally:
        writer.kill()
        writer.wait()


CHROMIUM = next((c for c in ("chromium", "chromium-browser") if shutil.which(c)), None)


@pytest.mark.skipif(CHROMIUM is None, reason="no headless Chromium")
def test_report_page_grows_between_two_loads_while_following(tmp_path):
    writer = start_writer(tmp_path, "stack", 300, 30)
    wait_for(tmp_path / "in.h5.ready")
    follower = start_follow(tmp_path, STACK)

    def loaded_rows():
        page = tmp_path / "out.report.html"
        end = time.time() + 60
        while not page.exists():
            assert time.time() < end
            time.sleep(0.1)
        dom = subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                              "--virtual-time-budget=3000", "--dump-dom", page.as_uri()],
                             capture_output=True, timeout=120, env={**os.environ, "LD_PRELOAD": ""})
        text = dom.stdout.decode()
        assert "http-equiv=\"refresh\"" in text
        return text.count("<tr") - 1

    try:
        first = loaded_rows()
        time.sleep(4)
        second = loaded_rows()
        assert second > first > 0
    finally:
        writer.kill()
        follower.send_signal(signal.SIGTERM)
        follower.wait(timeout=60)
        writer.wait()


RAW = pathlib.Path(__file__).resolve().parents[1] / "data" / "raw" / "pt_metal_rt.xdi"


def test_folder_receiving_files_slowly_renamed_and_one_left_half_written(tmp_path):
    """Files named in the order they come, so that the batch over the
    folder afterwards (by name) lists them alike."""
    folder = tmp_path / "in"
    folder.mkdir()
    text = RAW.read_bytes()
    for name in ("a00.xdi", "a01.xdi"):  # there before the run, written a minute ago
        (folder / name).write_bytes(text)
        os.utime(folder / name, (time.time() - 60, time.time() - 60))
    follower = subprocess.Popen([str(BATCH), "in", "--results", "out.h5", "--follow", "--idle", "4",
                                 "-j", "3"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
    time.sleep(0.5)
    half = open(folder / "z_half.xdi", "wb")
    half.write(text[:len(text) // 2])
    half.flush()
    for k in range(2, 8):
        name = folder / f"a{k:02d}.xdi"
        if k % 3 == 0:  # written under a temporary name, renamed into place
            (folder / f".a{k:02d}.tmp").write_bytes(text)
            (folder / f".a{k:02d}.tmp").rename(name)
        else:  # written slowly, in two pieces
            with open(name, "wb") as f:
                f.write(text[:len(text) // 3])
                f.flush()
                time.sleep(0.4)
                f.write(text[len(text) // 3:])
        time.sleep(0.2)
    assert follower.wait(timeout=120) == 0, follower.stderr.read().decode()
    half.close()
    with h5py.File(tmp_path / "out.h5", "r") as f:
        names = [n.decode() for n in f["entry/results/name"][:]]
    assert names == [f"a{k:02d}" for k in range(8)]  # the half-written one not taken
    (folder / "z_half.xdi").unlink()
    whole = subprocess.run([str(BATCH), "in", "--results", "whole.h5", "-j", "3", "--no-report"],
                           cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    assert whole.returncode == 0, whole.stderr
    assert (tmp_path / "out.h5").read_bytes() == (tmp_path / "whole.h5").read_bytes()


def test_folder_resumed_after_a_kill_takes_the_new_files_only(tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    text = RAW.read_bytes()

    def add(k):  # written k minutes after the first: the order they came in
        (folder / f"s{k:02d}.xdi").write_bytes(text)
        os.utime(folder / f"s{k:02d}.xdi", (time.time() - 600 + 60 * k,) * 2)

    for k in range(5):
        add(k)
    first = subprocess.Popen([str(BATCH), "in", "--results", "out.h5", "--follow", "-j", "2", "--no-report"],
                             cwd=tmp_path, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 60
    while results_rows(tmp_path / "out.h5") < 5:
        assert time.time() < end and first.poll() is None
        time.sleep(0.05)
    first.send_signal(signal.SIGKILL)
    first.wait()
    kept = {p.name: p.stat().st_mtime_ns for p in (tmp_path / "out.h5.parts").glob("rows-*.part")}
    assert kept
    for k in range(5, 8):
        add(k)
    resumed = subprocess.run([str(BATCH), "in", "--results", "out.h5", "--follow", "--resume", "--idle", "2",
                              "-j", "2", "--no-report"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=120)
    assert resumed.returncode == 0, resumed.stderr
    with h5py.File(tmp_path / "out.h5", "r") as f:
        names = [n.decode() for n in f["entry/results/name"][:]]
    assert names == [f"s{k:02d}" for k in range(8)]
    # The killed run's parts were taken up as they were, not made again.
    assert {n: (tmp_path / "out.h5.parts" / n).stat().st_mtime_ns for n in kept} == kept
    whole = subprocess.run([str(BATCH), "in", "--results", "whole.h5", "-j", "2", "--no-report"],
                           cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    assert whole.returncode == 0, whole.stderr
    assert (tmp_path / "out.h5").read_bytes() == (tmp_path / "whole.h5").read_bytes()
