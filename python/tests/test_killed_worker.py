"""A worker process killed in the middle of a task: the task runs again on a worker and
the study ends with every task exactly once, with the records of an undisturbed run."""
import os
import signal

from distributed import Client

from lormstudy import config as cfg
from lormstudy.runner import Study, local_cluster
from conftest import read, serial_run, small


def test_a_killed_worker_loses_no_task_and_adds_none(tmp_path):
    table = small("toys", count=10, events=1500, phsp_events=40000)
    study = Study(cfg.parse(table, "toys"), tmp_path / "killed")
    killed = {}

    def kill_a_busy_worker(study, record):
        if killed:
            return
        busy = [addr for addr, keys in client.processing().items() if keys]
        if not busy:  # between two tasks: try at the next result
            return
        pids = client.run(os.getpid)
        addr = busy[0]
        killed.update(pid=pids[addr], key=client.processing()[addr][0])
        os.kill(killed["pid"], signal.SIGKILL)

    with local_cluster(2) as cluster, Client(cluster) as client:
        study.run_on(client, on_result=kill_a_busy_worker)
        assert killed, "no result arrived"
        assert killed["pid"] not in client.run(os.getpid).values()  # a new worker process took its place
        story = client.run_on_scheduler(
            lambda dask_scheduler, key=killed["key"]: [t[2] for t in dask_scheduler.story(key)])
        assert story.count("processing") >= 2, story  # the task was given to a worker again
    text, ok = study.finish()
    assert ok and "Pulls of 10 toys" in text

    serial_run(table, "toys", tmp_path / "serial")
    assert read(tmp_path / "killed" / "results.csv") == read(tmp_path / "serial" / "results.csv")
    lines = read(tmp_path / "killed" / "results.csv").decode().splitlines()[1:]
    assert [int(line.split(",")[0]) for line in lines] == list(range(10))
