"""One task of a study, as it runs on a worker (or in a plain loop): a fresh model of its
own, its own toy data from a seed derived from the study seed and the task index, one
fit, and a plain record of numbers.

The model is the demo model of demo/DalitzModel.C, one that a macro of the user's builds,
or one read from a workspace file (config.py). Samples that the study makes itself (the
normalisation sample of a random, grid or Sobol kind and the unweighted sample of the fit
fractions) are not shipped to the workers: each worker process writes them once into its
local folder with LormPhaseSpace from seeds derived from the study seed, which gives the
same bytes as lorm-phsp with that seed on every machine. Samples the user names are read
where they are. Every result carries the SHA-256 digests of the samples it was fitted
with (and of the model's file), so the study can refuse results from a worker whose files
differ.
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

from .config import ConfigError, Sample, derived_seed, sample_file, split_workspace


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
# Parameter vectors drawn from a fit's covariance for the errors of its fit fractions.
FRACTION_SAMPLES = 1000
# The small samples describe() builds its look at the model with: a square for a grid.
_TINY = {"random": 2000, "sobol": 2048, "grid": 2025}
_POINTS = {"random": "kRandom", "grid": "kGrid", "sobol": "kSobol"}

_root = None
_workdir = None
_files = {}  # (what, sample, seed) -> (path, digest); deterministic, so safe to reuse
_macros = {}  # entry function -> the macro file that defined it in this process
_loaded_macros = set()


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


def _named_file(path):
    """A file of the user's, by the name the readers take (path, digest of its file)."""
    key = ("file", path)
    if key not in _files:
        _files[key] = (path, _digest(sample_file(path)))
    return _files[key]


def _sample(what, sample, seed):
    """The weighted ("phsp") or unweighted ("flat") phase-space sample: path and digest."""
    if sample.named:
        return _named_file(sample.path)
    key = (what, sample, seed)
    if key not in _files:
        R = root()
        # The random kind keeps the name it always had; the others say what they are.
        kind = "" if sample.kind == "random" else f"{sample.kind}_"
        path = workdir() / f"{what}_{kind}{sample.events}_{seed}.dat"
        tmp = path.with_suffix(".tmp")
        gen = R.LormPhaseSpace(seed)
        if what == "phsp":
            written = gen.writeWeighted(str(tmp), sample.events, False, getattr(R.LormPhaseSpace, _POINTS[sample.kind]))
        else:
            written = gen.writeUnweighted(str(tmp), sample.events)
        if written != sample.events:
            raise RuntimeError(f"cannot write the phase-space sample {tmp}")
        os.replace(tmp, path)
        _files[key] = (str(path), _digest(path))
    return _files[key]


def samples(config):
    """The files a study's fits depend on, made on first use in this process: "phsp" and
    "flat", and "model" for a model of the user's (the macro or the workspace file)."""
    out = {"flat": _sample("flat", config.flat, derived_seed(config.seed, "flat"))}
    kind = config.model_kind
    if kind == "workspace":
        out["model"] = _named_file(split_workspace(config.model)[0])
        out["phsp"] = _named_file(_workspace_sample(config.model))
    else:
        out["phsp"] = _sample("phsp", config.phsp, derived_seed(config.seed, "phsp"))
        if kind == "macro":
            out["model"] = _named_file(config.model)
    return out


def samples_digest(files):
    return " ".join(f"{k}:{files[k][1]}" for k in sorted(files))


def prepare(config):
    """Everything a process needs before its first task: ROOT, the model's code, the samples."""
    root()
    if config.model_kind == "macro":
        _load_macro(config.model, config.entry)
    samples(config)


def _load_macro(path, entry):
    """The entry function of a model macro, the macro loaded once per process. Two macros
    that define the same function cannot both be loaded into one interpreter."""
    R = root()
    owner = _macros.get(entry)
    if owner not in (None, path):
        raise ConfigError(f"the function {entry} of {path} is already defined by the model macro {owner} "
                          f"in this process")
    if path not in _loaded_macros:
        if hasattr(R, entry):
            raise ConfigError(f"'entry' = {entry!r} is a name ROOT already defines; give the macro's function "
                              f"another name")
        if R.gROOT.LoadMacro(path) != 0:
            raise ConfigError(f"the model macro {path} does not compile (ROOT's messages above)")
        _loaded_macros.add(path)
    if not hasattr(R, entry):
        raise ConfigError(f"the model macro {path} defines no function {entry}")
    _macros[entry] = path
    return getattr(R, entry)


@contextlib.contextmanager
def _in_folder(path):
    """The current folder changed for a while: a PDF read from a workspace reads its
    phase-space sample by the name it was saved with, relative names from the current
    folder, and the study takes them from the workspace file's folder."""
    saved = os.getcwd()
    os.chdir(path)
    try:
        yield
    finally:
        os.chdir(saved)


def _open_workspace(spec):
    """(file, workspace, pdf) of "file.root:workspace:pdf"; refused with the reason."""
    R = root()
    path, ws_name, pdf_name = split_workspace(spec)
    with _in_folder(os.path.dirname(path)):
        f = R.TFile.Open(path)
        if not f or f.IsZombie():
            raise ConfigError(f"cannot open the workspace file {path}")
        ws = f.Get(ws_name)
    if not ws or not ws.InheritsFrom("RooWorkspace"):
        raise ConfigError(f"{path} holds no workspace {ws_name!r}")
    pdf = ws.pdf(pdf_name)
    if not pdf or not pdf.InheritsFrom("LormPWAPdf"):
        raise ConfigError(f"the workspace {ws_name!r} of {path} holds no amplitude PDF (LormPWAPdf) {pdf_name!r}")
    return f, ws, pdf


def _workspace_sample(spec):
    key = ("workspace sample", spec)
    if key not in _files:
        f, ws, pdf = _open_workspace(spec)
        name = str(pdf.phaseSpaceFile())
        f.Close()
        _files[key] = os.path.normpath(os.path.join(os.path.dirname(split_workspace(spec)[0]), name))
    return _files[key]


def _unique_columns(titles):
    """frac_<title> of each resonance; a title shared by several resonances gets _2, _3, ..."""
    seen, out = {}, []
    for t in titles:
        base = fraction_column(t)
        seen[base] = seen.get(base, 0) + 1
        out.append(base if seen[base] == 1 else f"{base}_{seen[base]}")
    return out


class StudyModel:
    """A model of a study, built afresh for every task:

        pdf            the amplitude PDF (a LormPWAPdf)
        params         the parameters the model floats, by name, in the model's order
        truth          their values as built: the values toys are generated from
        role(name)     "magnitude", "phase" or "other", from the PDF's own lists
        at_limit(names), set_true(), observables(), fractions(flat_file)
        fraction_matrix(flat_file, result=None, seed=...)   F_ii with errors, by column name

    keep holds whatever owns the PDF and its variables, alive as long as the model."""

    def __init__(self, pdf, params, observables, keep=()):
        self.pdf = pdf
        self._keep = keep
        self._observables = observables
        self.params = {v.GetName(): v for v in params}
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
        return [n for n in names if at_limit_of(self.params[n].getVal(), *self.limits(n))]

    def limits(self, name):
        """(low, high) of a parameter's range; -inf or inf where it has none."""
        v = self.params[name]
        return (v.getMin() if v.hasMin() else -math.inf, v.getMax() if v.hasMax() else math.inf)

    def title(self, name):
        return self.params[name].GetTitle() or name

    def set_true(self):
        for n, v in self.params.items():
            v.setVal(self.truth[n])

    def observables(self):
        return self._observables

    def fractions(self, flat_file):
        """Fit fractions per state at the current parameter values, by state title."""
        R = root()
        self.pdf.setFracDat(R.TString(flat_file))
        result = self.pdf.fitFractions(R.RooArgList(*self.params.values()))
        R.SetOwnership(result, True)
        return {v.GetTitle(): v.getVal() for v in result}

    def fraction_matrix(self, flat_file, result=None, seed=12345, samples=FRACTION_SAMPLES):
        """{column: (title, F_ii, error)} of every resonance from the fraction matrix: at the
        fitted values of result, errors from samples parameter vectors of its covariance;
        without result, at the current values and without errors."""
        R = root()
        if result is None:
            result = R.RooFitResult.prefitResult(R.RooArgList(*self.params.values()))
            R.SetOwnership(result, True)
            samples = 0
        try:
            matrix = R.LormFitAnalysis.fractions(self.pdf, result, samples, seed, flat_file)
        except Exception:
            # RooFit refuses a parameter vector drawn beyond the range of a parameter (a fit
            # near a limit, or with a wide error there): such a fit has no fraction errors.
            if not samples:
                raise
            matrix, samples = R.LormFitAnalysis.fractions(self.pdf, result, 0, seed, flat_file), 0
        titles = [str(matrix.title(i)) for i in range(matrix.size())]
        return {c: (t, matrix.value(i, i), matrix.error(i, i) if samples else math.nan)
                for i, (c, t) in enumerate(zip(_unique_columns(titles), titles))}


def at_limit_of(value, low, high):
    return value - low < LIMIT_DISTANCE or high - value < LIMIT_DISTANCE


def _free_parameters(pdf, observables):
    """The PDF's real parameters that are not constant, in the order the PDF took them
    (its servers: the order of the addResonance calls)."""
    R = root()
    params = pdf.getParameters(R.RooArgSet(observables))
    R.SetOwnership(params, True)
    order = {s.GetName(): i for i, s in enumerate(pdf.servers())}
    free = [v for v in params if v.InheritsFrom("RooRealVar") and not v.isConstant()]
    return sorted(free, key=lambda v: order.get(v.GetName(), len(order)))


def _observables_of(pdf):
    """The twelve observables p11 ... p34, the PDF's first twelve proxies."""
    R = root()
    return R.RooArgList(*[pdf.getProxy(i).absArg() for i in range(12)])


class DemoModel(StudyModel):
    """The default model of demo/DalitzModel.C, reached through the macro's own names
    (DalitzModel, pdf, floated, observables) and nothing else."""

    def __init__(self, phsp_file):
        R = root()
        self.model = R.DalitzModel(phsp_file)
        self.model.setTrue()
        super().__init__(self.model.pdf, self.model.floated(), self.model.observables(), keep=(self.model,))


class MacroModel(StudyModel):
    """A model built by a macro's entry function: entry(phspFile) returns a new object that
    owns everything the model uses and has the PDF as its member pdf (a LormPWAPdf, pointer
    or smart pointer); the study owns the object. The parameters that float are those of
    the PDF that are not constant, at the values they were built with."""

    def __init__(self, macro, entry, phsp_file):
        R = root()
        build = _load_macro(macro, entry)
        owner = build(phsp_file)
        if not owner or not hasattr(owner, "pdf"):
            raise ConfigError(f"{entry}() of {macro} must return a new object with a member 'pdf'")
        R.SetOwnership(owner, True)
        pdf = owner.pdf
        if hasattr(pdf, "get") and not hasattr(pdf, "fitTo"):
            pdf = pdf.get()
        if not pdf or not pdf.InheritsFrom("LormPWAPdf"):
            raise ConfigError(f"the member 'pdf' of what {entry}() of {macro} returns is no LormPWAPdf")
        observables = _observables_of(pdf)
        super().__init__(pdf, _free_parameters(pdf, observables), observables, keep=(owner,))


class WorkspaceModel(StudyModel):
    """The amplitude PDF of a workspace file, with its parameters at the values saved with it
    (the values toys are generated from); it floats those that are not constant there."""

    def __init__(self, spec):
        f, ws, pdf = _open_workspace(spec)
        observables = _observables_of(pdf)
        super().__init__(pdf, _free_parameters(pdf, observables), observables, keep=(f, ws))


def make_model(config, files):
    """A fresh model of the study, over the study's phase-space sample, fitted with the
    likelihood the config asks for."""
    kind = config.model_kind
    if kind == "workspace":
        model = WorkspaceModel(config.model)
    elif kind == "macro":
        model = MacroModel(config.model, config.entry, files["phsp"][0])
    else:
        model = DemoModel(files["phsp"][0])
    model.pdf.setRooFitLikelihood(config.likelihood == "roofit")
    return model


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


def _tiny(sample):
    """A small sample of the same kind, for a first look at the model; a named file stays."""
    return sample if sample is None or sample.named else Sample(sample.kind, min(sample.events, _TINY[sample.kind]))


def _check_normalisation(model, config):
    """A model that cannot normalise cannot fit: refused before any task runs, in the
    PDF's own words (a workspace's sample missing or changed, for one)."""
    R = root()
    try:
        norm = model.pdf.getNorm(R.RooArgSet(model.observables()))
    except Exception as e:  # the PDF throws when it has no normalisation
        raise ConfigError(f"model {config.model}: {str(e).splitlines()[-1].strip()}") from None
    if not (math.isfinite(norm) and norm > 0):
        raise ConfigError(f"model {config.model}: its normalisation is {norm}")


def describe(config):
    """What the records of a study hold, from a small model built here: the floated
    parameters, their true values, titles and ranges, the fit-fraction columns and the
    record columns. Checks the config against the model (that it builds and normalises,
    parameter names, range of the starting magnitudes)."""
    tiny = dataclasses.replace(config, phsp=_tiny(config.phsp), flat=_tiny(config.flat))
    prepare(tiny)
    files = samples(tiny)
    model = make_model(tiny, files)
    _check_normalisation(model, config)
    names = floated_names(config, model)
    if config.kind == "starts":
        lo, hi = config.magnitudes
        for n in names:
            low, high = model.limits(n)
            if model.role(n) == "magnitude" and (lo < low or hi > high):
                raise ConfigError(f"[starts] magnitudes {[lo, hi]} leave the range [{low}, {high}] of {n}")
    fractions = model.fraction_matrix(files["flat"][0])
    third = _reference_suffix(config)
    columns = list(INT_COLUMNS) + ["nll", "edm"]
    for n in names:
        columns += [n, n + "_err", n + third]
    for c in fractions:  # the true fraction of toys; starts have no truth but the model's
        columns += [c, c + "_err"] + ([c + "_true"] if config.kind == "toys" else [])
    return {"names": names, "truth": {n: model.truth[n] for n in names}, "columns": columns,
            "titles": {**{n: model.title(n) for n in names},
                       **{c: f"fraction of {t}" for c, (t, _, _) in fractions.items()}},
            "limits": {n: model.limits(n) for n in names}, "fractions": list(fractions)}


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


def fit_result(model, data, names, start, *options):
    """One fit of data with the parameters in names floating, the others of the model
    fixed; each parameter named in start is set to its value first. Returns the fit's
    status, covariance quality, -log(L), EDM and how many floated parameters ended at a
    limit, with the RooFitResult (owned by Python; None when the fit crashed: a signal in the
    C++ code is a failed fit with status -1, not a lost task)."""
    import cppyy.ll

    R = root()
    for n, v in model.params.items():
        v.setConstant(n not in names)
        if n in start:
            v.setVal(start[n])
        # A fit writes its errors back into the variables and the next fit takes its first
        # steps from them: errors are set afresh so no earlier fit leaks in.
        v.setError(0)
    try:
        with cppyy.ll.signals_as_exception():
            result = model.pdf.fitTo(data, R.RooFit.Save(), R.RooFit.PrintLevel(-1), R.RooFit.Verbose(False),
                                     *options)
        R.SetOwnership(result, True)
        return {"status": int(result.status()), "covqual": int(result.covQual()), "nll": float(result.minNll()),
                "edm": float(result.edm()), "atlimit": len(model.at_limit(names))}, result
    except Exception:
        return {"status": -1, "covqual": -1, "nll": math.nan, "edm": math.nan, "atlimit": -1}, None


def fit_data(model, data, names, start, *options):
    """fit_result's numbers alone; the RooFitResult is freed at once."""
    return fit_result(model, data, names, start, *options)[0]


def run_task(config, index):
    """Generates and fits one toy or start; returns {"record": {...}, "samples": digest}."""
    R = root()
    files = samples(config)
    model = make_model(config, files)
    flat = files["flat"][0]
    names = floated_names(config, model)
    data_file, keep = _toy_data(config, model, index)
    data = R.RooDataSet.read(data_file, model.observables(), "Q")
    R.SetOwnership(data, True)
    if not keep:
        os.unlink(data_file)
    model.set_true()
    true_fractions = model.fraction_matrix(flat)

    start = starting_values(config, model, names, index)
    outcome, result = fit_result(model, data, names, start)
    record = {"index": index, "seed": task_seed(config, index), **outcome}
    third = _reference_suffix(config)
    for n in names:
        v = model.params[n]
        record[n] = float(v.getVal()) if result else math.nan
        record[n + "_err"] = float(v.getError()) if result else math.nan
        record[n + third] = model.truth[n] if config.kind == "toys" else start[n]
    # The fraction matrix puts every value back as it found it: the fitted ones above.
    fitted = model.fraction_matrix(flat, result, derived_seed(config.seed, "fractions", index)) if result else {}
    for c, (_, true_value, _) in true_fractions.items():
        _, value, error = fitted.get(c, (None, math.nan, math.nan))
        record.update({c: float(value), c + "_err": float(error)})
        if config.kind == "toys":
            record[c + "_true"] = float(true_value)
    return {"record": record, "samples": samples_digest(files)}
