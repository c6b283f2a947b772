"""Runs a study's tasks on a Dask cluster, or in a plain loop in this process.

Every task is one future; results are written as they come back, in any order, and a
task already recorded is never written again, so each task appears exactly once. A
worker that dies in the middle of a task is restarted by its nanny and the scheduler
gives the task to a worker again; the task's result does not depend on which worker runs
it or what that worker did before.
"""
import contextlib
import os
import uuid

import dask

from distributed import Client, LocalCluster, WorkerPlugin, as_completed

from . import fit, summary
from .progress import Progress
from .store import ResultStore, StudyError


class _Fits:
    """toys and starts: one fit per task, summarised by the pull table or the minima."""

    describe = staticmethod(fit.describe)
    run_task = staticmethod(fit.run_task)

    @staticmethod
    def prepare(study, client):
        return ()

    @staticmethod
    def summary(study, records):
        d = study.description
        names = d["names"]
        if study.config.kind == "toys":
            text, ok = summary.pulls(records, names + d["fractions"], study.store.dir, d["titles"])
        else:
            text, ok = summary.minima_table(records, names), True
            with open(study.store.path("minima.txt"), "w") as f:
                f.write(text)
        lines = [text.rstrip("\n")] + summary.limit_lines(study.config.kind, records, d["limits"])
        return "\n".join(lines) + "\n", ok


def plan(kind):
    """What runs a kind of study: describe(config) (record columns), prepare(study, client)
    (a fit of the driver's, before the tasks; its result goes to every task), run_task(config,
    index, *prepared) and summary(study, records) -> (text, success)."""
    if kind == "significance":
        from . import significance
        return significance
    if kind == "scan":
        from . import scan
        return scan
    return _Fits


class WorkerSetup(WorkerPlugin):
    """Once per worker process (again after a restart): ROOT, our libraries, the model's
    code and the study's samples, so tasks pay none of it."""

    name = "lormstudy-setup"

    def __init__(self, config):
        self.config = config

    def setup(self, worker):
        fit.use_workdir(os.path.join(worker.local_directory, "lormstudy"), log_name="root-output.log")
        fit.prepare(self.config)


def _message(exc):
    """What a task's exception says; an exception of the C++ side can arrive with a text
    that no longer decodes, and then its type alone is said."""
    try:
        return repr(exc)
    except Exception:
        return type(exc).__name__


def local_cluster(workers):
    """Single-threaded worker processes: the fit holds the Python lock, so threads in one
    worker would only wait for each other. Dask makes glibc give freed memory back to the
    system at once (MALLOC_TRIM_THRESHOLD_); with a model built and freed in every task
    that made each fit a few per cent slower, so the workers keep glibc's own setting."""
    with dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": None}):
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                            dashboard_address=":0")  # any free port: several studies may run at once


class Study:
    """One run of a study into an output folder. Use run() for the whole of it."""

    def __init__(self, config, out_dir, resume=False, stream=None):
        self.config = config
        self.plan = plan(config.kind)
        self.description = self.plan.describe(config)
        self.store = ResultStore(out_dir, config, self.description["columns"], resume,
                                 self.description.get("titles"))
        self.stream = stream
        self.errors = {}  # task index -> message, for tasks that returned no record

    def todo(self):
        done = self.store.done()
        return [i for i in range(self.config.count) if i not in done]

    def _accept(self, out):
        digest = out["samples"]
        if self.store.samples is None:
            self.store.set_samples(digest)
        elif digest != self.store.samples:
            raise StudyError(f"task {out['record']['index']} was fitted with other samples ({digest}) than "
                             f"this study ({self.store.samples}); is that worker running another build?")
        return self.store.append(out["record"])

    def _failed(self):
        return sum(summary.failed(self.config.kind, r) for r in self.store.records.values()) + len(self.errors)

    def run_on(self, client, on_result=None):
        """Runs the missing tasks on a Dask client; on_result(study, record) after each."""
        todo = self.todo()
        progress = self.progress()
        if todo:
            client.register_plugin(WorkerSetup(self.config))
            prepared = self.plan.prepare(self, client)
            run = uuid.uuid4().hex[:8]
            futures = {client.submit(self.plan.run_task, self.config, i, *prepared,
                                     key=f"lormstudy-{self.config.kind}-{i}-{run}", pure=False): i for i in todo}
            try:
                pending = as_completed(futures)
                for fut in pending:
                    index = futures[fut]
                    if fut.status in ("error", "cancelled"):
                        self.errors[index] = _message(fut.exception()) if fut.status == "error" else "cancelled"
                    elif fut.status != "finished":
                        # Its result was lost with a worker after it was announced: the
                        # scheduler computes it again, so wait for it again.
                        pending.add(fut)
                        continue
                    else:
                        out = fut.result()
                        self._accept(out)
                        if on_result:
                            on_result(self, out["record"])
                    fut.release()
                    progress.update(len(self.store.done()), self._failed())
            finally:
                client.cancel(list(futures))
                with contextlib.suppress(Exception):  # a cluster of its own may outlive the study
                    client.unregister_worker_plugin(WorkerSetup.name)
        progress.finish()

    def progress(self):
        """The progress bar, shown at the records already kept."""
        bar = Progress(self.config.kind, self.config.count, len(self.store.done()), self._failed(),
                       stream=self.stream)
        bar.update()
        return bar

    def run_serial(self):
        """The same tasks in a plain loop in this process, for comparison."""
        prepared = self.plan.prepare(self, None)
        for i in self.todo():
            self._accept(self.plan.run_task(self.config, i, *prepared))

    def finish(self):
        """Closes the output (in task order when complete) and writes the summary; returns
        its text."""
        complete = len(self.store.done()) == self.config.count
        self.store.close(complete)
        records = self.store.sorted()
        lines = []
        if self.errors:
            lines.append(f"{len(self.errors)} tasks returned no record (continue with --resume):")
            lines += [f"  task {i}: {m}" for i, m in sorted(self.errors.items())]
        if not complete:
            lines.append(f"{len(records)} of {self.config.count} tasks recorded in {self.store.dir}")
            return "\n".join(lines) + "\n", False
        text, ok = self.plan.summary(self, records)
        return "\n".join(lines + [text.rstrip("\n")]) + "\n", ok


def run(config, out_dir, workers=None, scheduler=None, resume=False, stream=None):
    """The whole study: cluster, tasks, output, summary. Returns (summary text, success)."""
    study = Study(config, out_dir, resume=resume, stream=stream)
    if not study.todo():
        study.progress().finish()
    else:
        if scheduler:
            with Client(scheduler) as client:
                study.run_on(client)
        else:
            with local_cluster(workers or len(os.sched_getaffinity(0))) as cluster, Client(cluster) as client:
                study.run_on(client)
    return study.finish()
