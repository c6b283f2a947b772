"""Scaling of a toy study with the number of Dask workers, against a plain loop.

    source env.sh; python3 -m lormstudy.scaling --toys 64 --workers 1,2,4,8

Each worker count gets a fresh local cluster whose workers are warmed up first (ROOT, the
samples and one fit each), then the study's tasks are timed from submission to the last
record written. The plain loop runs the same tasks in this process, after one warm-up
fit, writing the same output; the overhead per task is the difference to one worker.
"""
import argparse
import os
import tempfile
import time

from distributed import Client, get_task_stream

from . import config as cfg
from . import fit
from .runner import Study, WorkerSetup, local_cluster


def timed_study(conf, out, workers):
    with local_cluster(workers) as cluster, Client(cluster) as client:
        client.wait_for_workers(workers)
        client.register_plugin(WorkerSetup(conf))
        client.run(fit.run_task, conf, 0)  # first fit on every worker: one-time compilation
        study = Study(conf, out, stream=open(os.devnull, "w"))
        with get_task_stream(client) as stream:
            start = time.perf_counter()
            study.run_on(client)
            elapsed = time.perf_counter() - start
    study.finish()
    compute = sum(s["stop"] - s["start"] for t in stream.data for s in t["startstops"] if s["action"] == "compute")
    return elapsed, compute


def timed_loop(conf, out):
    fit.run_task(conf, 0)
    study = Study(conf, out)
    start = time.perf_counter()
    study.run_serial()
    elapsed = time.perf_counter() - start
    study.finish()
    return elapsed


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--toys", type=int, default=64)
    p.add_argument("--events", type=int, default=5000)
    p.add_argument("--phsp", type=int, default=200000)
    p.add_argument("--workers", default="1,2,4,8")
    args = p.parse_args(argv)
    conf = cfg.parse({"seed": 1000, "events": args.events, "phsp_events": args.phsp,
                      "toys": {"count": args.toys}}, "toys")
    counts = [int(n) for n in args.workers.split(",")]
    with tempfile.TemporaryDirectory(prefix="lormstudy-scaling-") as tmp:
        loop = timed_loop(conf, os.path.join(tmp, "loop"))
        runs = {n: timed_study(conf, os.path.join(tmp, f"w{n}"), n) for n in counts}
    times = {n: t for n, (t, _) in runs.items()}
    per_fit = loop / args.toys
    print(f"{args.toys} toys of {args.events} events, phase-space sample {args.phsp} events, "
          f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the end")
    print(f"plain loop in one process: {loop:.1f} s, {per_fit:.3f} s per task")
    print("| workers | wall time (s) | speed-up | efficiency |")
    print("| ---: | ---: | ---: | ---: |")
    base = times.get(1)
    for n in counts:
        speedup = (base or loop) / times[n]
        print(f"| {n} | {times[n]:.1f} | {speedup:.2f} | {speedup / n:.2f} |")
    if base:
        over = (base - loop) / args.toys
        print(f"overhead per task, 1 worker against the plain loop: {over * 1000:.1f} ms, "
              f"{100 * over / per_fit:.1f}% of one task")
        inside = runs[1][1] / args.toys
        dask = (base - runs[1][1]) / args.toys
        print(f"with 1 worker a task computed for {inside:.3f} s on the worker (loop: {per_fit:.3f} s); "
              f"outside its computation (Dask, transfer, output) {dask * 1000:.1f} ms per task, "
              f"{100 * dask / per_fit:.1f}% of one task")


if __name__ == "__main__":
    main()
