"""One task of a study, as it runs on a worker (or in a plain loop): a fresh model of its
own, its own toy data from a seed derived from the study seed and the task index, one
fit, and a plain record of numbers.

The phase-space sample that normalises the model, and the unweighted sample of the fit
fractions, are not shipped to the workers: each worker process writes them once into its
local folder with LormPhaseSpace from seeds derived from the study seed, which gives the
same bytes as lorm-phsp with that seed on every machine. Every result carries the SHA-256
digest of the samples it was fitted with, so the study can refuse results from a worker
whose sample differs.
"""
import atexit
import contextlib
import dataclasses
import hashlib
import math
import os
import random
import re
import shutil
import tempfile
import warnings
from pathlib import Path

from .config import ConfigError, derived_seed


def _model_macro():
    """demo/DalitzModel.C of the source tree this package lies in (python/lormstudy), else
    the installed copy: PREFIX/share/FerlanVessa beside PREFIX/lib/python/lormstudy."""
    package = Path(__file__).resolve().parent
    in_source = package.parents[1] / "demo" / "DalitzModel.C"
    return in_source if in_source.is_file() else package.parents[2] / "share" / "FerlanVessa" / "DalitzModel.C"


MODEL_MACRO = _model_macro()
# atlimit: how many floated parameters ended within LIMIT_DISTANCE of a limit of their range
# (-1 for a fit that crashed); such a fit found no minimum in that direction.
INT_COLUMNS = ("index", "seed", "status", "covqual", "atlimit")
LIMIT_DISTANCE = 1e-3

_root = None
_workdir = None
_files = {}  # (what, events, seed) -> (path, digest); deterministic, so safe to reuse


def root():
    """ROOT with our libraries and the demo model macro, set up once per process."""
    global _root
    if _root is None:
        warnings.filterwarnings("ignore", message=r"\s*This distribution of ROOT is in alpha")
        import ROOT
        ROOT.gROOT.SetBatch(True)
        for lib in ("libFerlan", "libLormTools"):
            if ROOT.gSystem.Load(lib) < 0:
                raise RuntimeError(f"cannot load {lib}; source env.sh of a built tree first")
        if ROOT.gROOT.LoadMacro(str(MODEL_MACRO)) != 0 or not hasattr(ROOT, "DalitzModel"):
            raise RuntimeError(f"cannot load the model macro {MODEL_MACRO}")
        ROOT.RooMsgService.instance().setGlobalKillBelow(ROOT.RooFit.WARNING)
        _root = ROOT
    return _root


def use_workdir(path, log_name=None):
    """Where this process keeps its samples and toy files. With log_name, the C++ standard
    output (the model's and RooFit's messages) goes to that file there, off the user's
    terminal; standard error stays, so faults are still seen."""
    global _workdir
    _workdir = Path(path)
    _workdir.mkdir(parents=True, exist_ok=True)
    if log_name:
        fd = os.open(_workdir / log_name, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        os.dup2(fd, 1)
        os.close(fd)


def workdir():
    if _workdir is None:
        tmp = tempfile.mkdtemp(prefix="lormstudy-")
        atexit.register(shutil.rmtree, tmp, True)
        use_workdir(tmp)
    return _workdir


def _digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def _sample(what, events, seed):
    """The weighted ("phsp") or unweighted ("flat") phase-space sample: path and digest."""
    key = (what, events, seed)
    if key not in _files:
        R = root()
        path = workdir() / f"{what}_{events}_{seed}.dat"
        tmp = path.with_suffix(".tmp")
        gen = R.LormPhaseSpace(seed)
        write = gen.writeWeighted if what == "phsp" else gen.writeUnweighted
        if write(str(tmp), events) != events:
            raise RuntimeError(f"cannot write the phase-space sample {tmp}")
        os.replace(tmp, path)
        _files[key] = (str(path), _digest(path))
    return _files[key]


def samples(config):
    """The samples a study needs, made on first use in this process."""
    out = {"phsp": _sample("phsp", config.phsp_events, derived_seed(config.seed, "phsp"))}
    if config.fractions:
        out["flat"] = _sample("flat", config.flat_events, derived_seed(config.seed, "flat"))
    return out


def samples_digest(files):
    return " ".join(f"{k}:{files[k][1]}" for k in sorted(files))


class DemoModel:
    """The default model of demo/DalitzModel.C, reached through the macro's own names
    (DalitzModel, pdf, floated, setTrue, observables, floatedList) and nothing else."""

    def __init__(self, phsp_file):
        R = root()
        self.model = R.DalitzModel(phsp_file)
        self.pdf = self.model.pdf
        self.params = {v.GetName(): v for v in self.model.floated()}
        self.model.setTrue()
        self.truth = {n: v.getVal() for n, v in self.params.items()}
        self.roles = {**{n: "magnitude" for n in self._proxy_list("rhoList")},
                      **{n: "phase" for n in self._proxy_list("phiList")}}

    def _proxy_list(self, proxy):
        """Names of the variables the PDF holds in one of its list proxies: "phiList" has the
        phase argument of each addResonance, "rhoList" the magnitude."""
        for i in range(self.pdf.numProxies()):
            p = self.pdf.getProxy(i)
            if p and p.name() == proxy:
                return [a.GetName() for a in p]
        raise RuntimeError(f"the amplitude PDF has no list proxy {proxy}")

    def role(self, name):
        """Starting-value role of a parameter by its place in the PDF: the phase or the
        magnitude of a coupling; anything else starts at its true value."""
        return self.roles.get(name, "other")

    def at_limit(self, names):
        """The parameters among names within LIMIT_DISTANCE of a limit of their range."""
        out = []
        for n in names:
            v = self.params[n]
            if (v.hasMin() and v.getVal() - v.getMin() < LIMIT_DISTANCE) or \
                    (v.hasMax() and v.getMax() - v.getVal() < LIMIT_DISTANCE):
                out.append(n)
        return out

    def set_true(self):
        self.model.setTrue()

    def observables(self):
        return self.model.observables()

    def fractions(self, flat_file):
        """Fit fractions per state at the current parameter values, by state title."""
        R = root()
        self.pdf.setFracDat(R.TString(flat_file))
        result = self.pdf.fitFractions(self.model.floatedList())
        R.SetOwnership(result, True)
        return {v.GetTitle(): v.getVal() for v in result}


@contextlib.contextmanager
def _quiet_stdout():
    """The C++ standard output of this process to /dev/null for a while."""
    R = root()
    R.gInterpreter.ProcessLine("std::cout.flush(); fflush(stdout);")
    saved = os.dup(1)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.close(null)
    try:
        yield
    finally:
        R.gInterpreter.ProcessLine("std::cout.flush(); fflush(stdout);")
        os.dup2(saved, 1)
        os.close(saved)


def fraction_column(title):
    return "frac_" + re.sub(r"\W+", "_", title).strip("_")


def floated_names(config, model):
    """The parameters this study floats, in the model's order."""
    unknown = [n for n in config.floated if n not in model.params]
    if unknown:
        raise ConfigError(f"'floated' names {', '.join(unknown)}, not floated by model '{config.model}' "
                          f"(it floats {', '.join(model.params)})")
    return [n for n in model.params if not config.floated or n in config.floated]


def _reference_suffix(config):
    """Suffix of the column that holds each parameter's reference: the true value a toy
    was generated from, or the value a start began at."""
    return "_true" if config.kind == "toys" else "_start"


def describe(config):
    """What the records of a study hold, from a small model built here: the floated
    parameters, their true values and the record columns. Checks the config against
    the model (parameter names, range of the starting magnitudes)."""
    tiny = dataclasses.replace(config, phsp_events=2000, flat_events=500)
    files = samples(tiny)
    model = DemoModel(files["phsp"][0])
    names = floated_names(config, model)
    if config.kind == "starts":
        lo, hi = config.magnitudes
        for n in names:
            v = model.params[n]
            if model.role(n) == "magnitude" and (lo < v.getMin() or hi > v.getMax()):
                raise ConfigError(f"[starts] magnitudes {[lo, hi]} leave the range [{v.getMin()}, {v.getMax()}] "
                                  f"of {n}")
    titles = []
    if config.fractions:
        with _quiet_stdout():  # fitFractions prints its sums
            titles = list(model.fractions(files["flat"][0]))
    third = _reference_suffix(config)
    columns = list(INT_COLUMNS) + ["nll", "edm"]
    for n in names:
        columns += [n, n + "_err", n + third]
    columns += [fraction_column(t) for t in titles]
    return {"names": names, "truth": {n: model.truth[n] for n in names}, "columns": columns}


def task_seed(config, index):
    return derived_seed(config.seed, "toy" if config.kind == "toys" else "start", index)


def starting_values(config, model, names, index):
    """True values for toys; for starts, phases uniform in (-pi, pi] and magnitudes uniform
    in the configured range, from the task's own seed."""
    start = {n: model.truth[n] for n in names}
    if config.kind == "starts":
        rng = random.Random(task_seed(config, index))
        lo, hi = config.magnitudes
        for n in names:
            role = model.role(n)
            if role == "phase":
                start[n] = math.pi - 2 * math.pi * rng.random()
            elif role == "magnitude":
                start[n] = lo + (hi - lo) * rng.random()
    return start


def _toy_data(config, model, index):
    """The task's toy data as a text file: its own for a toy, the study's one data set
    (seed from the study seed alone) for every start."""
    if config.kind == "toys":
        seed, path, keep = task_seed(config, index), workdir() / f"toy_{index}.dat", False
    else:
        seed = derived_seed(config.seed, "data")
        path, keep = workdir() / f"data_{config.events}_{seed}.dat", True
        if path.exists():
            return str(path), keep
    R = root()
    model.set_true()
    gen = R.LormToyMC(model.pdf, seed)
    gen.setVerbose(False)
    tmp = path.with_suffix(".tmp")
    if gen.generate(config.events, str(tmp)) != config.events:
        raise RuntimeError(f"toy generation of task {index} failed")
    os.replace(tmp, path)
    return str(path), keep


def run_task(config, index):
    """Generates and fits one toy or start; returns {"record": {...}, "samples": digest}."""
    import cppyy.ll

    R = root()
    files = samples(config)
    model = DemoModel(files["phsp"][0])
    names = floated_names(config, model)
    for n, v in model.params.items():
        v.setConstant(n not in names)
    data_file, keep = _toy_data(config, model, index)
    data = R.RooDataSet.read(data_file, model.observables(), "Q")
    R.SetOwnership(data, True)
    if not keep:
        os.unlink(data_file)

    start = starting_values(config, model, names, index)
    # A fit writes its errors back into the variables and the next fit takes its first
    # steps from them: values and errors are set afresh so no earlier fit leaks in.
    for n in names:
        model.params[n].setVal(start[n])
        model.params[n].setError(0)
    record = {"index": index, "seed": task_seed(config, index)}
    try:
        with cppyy.ll.signals_as_exception():
            model.pdf.setRooFitLikelihood(config.likelihood == "roofit")
            result = model.pdf.fitTo(data, R.RooFit.Save(), R.RooFit.PrintLevel(-1), R.RooFit.Verbose(False))
        record.update(status=int(result.status()), covqual=int(result.covQual()), nll=float(result.minNll()),
                      edm=float(result.edm()), atlimit=len(model.at_limit(names)))
    except Exception:  # a crash of the fit is one failed fit, not a lost task
        record.update(status=-1, covqual=-1, nll=math.nan, edm=math.nan, atlimit=-1)
    third = _reference_suffix(config)
    for n in names:
        v = model.params[n]
        ok = record["status"] != -1
        record[n] = float(v.getVal()) if ok else math.nan
        record[n + "_err"] = float(v.getError()) if ok else math.nan
        record[n + third] = model.truth[n] if config.kind == "toys" else start[n]
    if config.fractions and record["status"] != -1:  # the store writes NaN for missing columns
        for title, value in model.fractions(files["flat"][0]).items():
            record[fraction_column(title)] = float(value)
    return {"record": record, "samples": samples_digest(files)}
