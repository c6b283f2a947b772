"""A study stopped in the middle (its process group killed, a line cut off) continues
with --resume: only the missing tasks run, and the files end as those of an undisturbed
run."""
import os
import signal
import subprocess
import time

from conftest import LAUNCHER, lorm_study, read, serial_run, small, write_config


def rows(path):
    with open(path) as f:
        return [line for line in f.read().split("\n")[1:] if line]


def test_a_stopped_study_resumes_with_only_the_missing_tasks(tmp_path, launcher):
    table = small("toys", count=12, events=1500, phsp_events=40000)
    conf = write_config(tmp_path / "toys.json", table)
    out = tmp_path / "out"
    csv = out / "results.csv"
    proc = subprocess.Popen([LAUNCHER, "toys", conf, "--workers", "2", "--output", str(out)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 120
        while not (csv.exists() and len(rows(csv)) >= 3):
            assert proc.poll() is None, "the study ended before it could be stopped"
            assert time.monotonic() < deadline, "no results within two minutes"
            time.sleep(0.02)
    finally:
        os.killpg(proc.pid, signal.SIGKILL)  # the command, its scheduler and its workers
        proc.wait()
    done = rows(csv)
    assert 3 <= len(done) < 12
    with open(csv, "a") as f:
        f.write("11,4242,0,3,-10")  # a record cut off by the stop

    p = lorm_study("toys", conf, "--output", out, check=False)
    assert p.returncode == 2 and "continue it with --resume" in p.stderr
    other = write_config(tmp_path / "other.json", dict(table, seed=12))
    p = lorm_study("toys", other, "--output", out, "--resume", check=False)
    assert p.returncode == 2 and "another config" in p.stderr

    p = lorm_study("toys", conf, "--workers", "2", "--output", out, "--resume")
    assert f"{len(done)}/12 done" in p.stderr.splitlines()[0]  # started from the records kept
    assert "Pulls of 12 toys" in p.stdout
    serial_run(table, "toys", tmp_path / "serial")
    for name in ("results.csv", "pulls.txt"):
        assert read(out / name) == read(tmp_path / "serial" / name), name

    p = lorm_study("toys", conf, "--output", out, "--resume")  # nothing left to run
    assert "12/12 done" in p.stderr and "Pulls of 12 toys" in p.stdout
    assert read(out / "results.csv") == read(tmp_path / "serial" / "results.csv")
