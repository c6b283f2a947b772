"""Shared helpers of the lormstudy tests: small study configs, the lorm-study launcher of
the build under test, and in-process reference runs."""
import os
import subprocess
import sys

import pytest

from lormstudy import config as cfg

BUILD = os.environ.get("FERLAN_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
LAUNCHER = os.path.join(BUILD, "bin", "lorm-study")


def small(kind, count=6, section=(), **keys):
    """A config small enough for a test: tasks of a few tenths of a second. section: more
    keys of the [kind] table."""
    table = {"seed": 11, "events": 800, "phsp_events": 20000, kind: {"count": count, **dict(section)}}
    table.update(keys)
    return table


def write_config(path, table):
    import json
    with open(path, "w") as f:
        json.dump(table, f)
    return str(path)


def lorm_study(*args, check=True, **kw):
    """Runs the launcher as a user does; returns the completed process."""
    p = subprocess.run([LAUNCHER, *map(str, args)], capture_output=True, text=True, timeout=300, **kw)
    if check and p.returncode != 0:
        sys.stderr.write(p.stdout + p.stderr)
        raise AssertionError(f"lorm-study {' '.join(map(str, args))} exited with {p.returncode}")
    return p


def serial_run(table, kind, out_dir):
    """The reference: the same study in a plain loop in this process."""
    from lormstudy.runner import Study
    study = Study(cfg.parse(table, kind), out_dir)
    study.run_serial()
    return study.finish()


def read(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.fixture
def launcher():
    if not os.access(LAUNCHER, os.X_OK):
        pytest.fail(f"no lorm-study launcher at {LAUNCHER}; build first")
    return LAUNCHER
