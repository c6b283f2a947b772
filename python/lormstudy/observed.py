"""The one data set a significance study or a likelihood scan is about, and what both
need of the model: a fresh model per task with the values to generate from, the data set
(a file of the user's, or a toy of the full model at a seed), and the fit of a result
the driver keeps in the output folder.

The keys shared by [significance] and [scan]:

    data = "observed.dat"     the data: twelve numbers per event (the layout of toy files),
                              a path relative to the config file's folder; or
    data_seed = 5             a toy of `events` events from the full model at that seed
    truth = {rhoa2 = 0.2}     values to generate with, over the model's own true values
"""
import hashlib
import json
import math
import os
from dataclasses import dataclass

from . import fit
from .config import ConfigError, Sample, derived_seed

DATA_KEYS = {"data", "data_seed", "truth"}


@dataclass(frozen=True)
class DataSpec:
    file: str = ""      # absolute path of the user's data file, or ""
    seed: int = 0       # seed of the toy of the full model when there is no file
    truth: tuple = ()   # ((name, value), ...): generated values over the model's own

    def describe(self):
        return f"the data file {self.file}" if self.file else f"a toy of the full model (seed {self.seed})"


def parse_data(section, source, where):
    """The DataSpec of a section's data keys; exactly one of data and data_seed."""
    if ("data" in section) == ("data_seed" in section):
        raise ConfigError(f"[{where}] needs one of 'data' (a data file) and 'data_seed' (a toy of the full model)")
    truth = section.get("truth", {})
    if not isinstance(truth, dict) or not all(isinstance(v, (int, float)) and not isinstance(v, bool)
                                              and math.isfinite(v) for v in truth.values()):
        raise ConfigError(f"[{where}] truth must be a table of parameter = value")
    spec = {"truth": tuple(sorted((k, float(v)) for k, v in truth.items()))}
    if "data" in section:
        path = section["data"]
        if not isinstance(path, str) or not path:
            raise ConfigError(f"[{where}] data must be a file name")
        spec["file"] = os.path.join(os.path.dirname(source) if source else os.getcwd(), path)
        if not os.path.isfile(spec["file"]):
            raise ConfigError(f"[{where}] data: no file {spec['file']}")
    else:
        seed = section["data_seed"]
        if isinstance(seed, bool) or not isinstance(seed, int) or seed < 1:
            raise ConfigError(f"[{where}] data_seed must be a positive whole number, not {seed!r}")
        spec["seed"] = seed
    return DataSpec(**spec)


def positive(section, key, where, default):
    value = section.get(key, default)
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        raise ConfigError(f"[{where}] {key} must be a positive whole number, not {value!r}")
    return value


def new_model(config, small=False):
    """A fresh model on this process's samples (small ones to describe a study)."""
    if small:
        config = _tiny(config)
    files = fit.samples(config)
    return fit.make_model(config, files), files


def _tiny(config):
    """The config with small generated samples where the study generates them (a sample of
    the user's, or a workspace model's own, is kept)."""
    import dataclasses
    small = {}
    if config.phsp is not None and not config.phsp.named:
        small["phsp"] = Sample("random", 2000)
    if not config.flat.named:
        small["flat"] = Sample("random", 500)
    return dataclasses.replace(config, **small)


def set_truth(model, spec):
    """The model's parameters at the values the data are generated with; returns them."""
    model.set_true()
    unknown = [n for n, _ in spec.truth if n not in model.params]
    if unknown:
        raise ConfigError(f"truth names {', '.join(unknown)}, not a parameter of the model "
                          f"(it has {', '.join(model.params)})")
    for n, v in spec.truth:
        model.params[n].setVal(v)
    return {n: float(v.getVal()) for n, v in model.params.items()}


def generate(model, values, events, seed, path):
    """A toy of events events at values with LormToyMC: written to path, read back."""
    R = fit.root()
    for n, v in values.items():
        model.params[n].setVal(v)
    gen = R.LormToyMC(model.pdf, seed)
    gen.setVerbose(False)
    tmp = f"{path}.tmp"
    if gen.generate(events, tmp) != events:
        raise RuntimeError(f"toy generation with seed {seed} failed")
    os.replace(tmp, path)


def read_data(model, path):
    R = fit.root()
    data = R.RooDataSet.read(str(path), model.observables(), "Q")
    R.SetOwnership(data, True)
    if data.numEntries() == 0:
        raise RuntimeError(f"no events read from {path}")
    return data


def observed_data(config, spec, model):
    """The data set of the study and its digest: the user's file, or the toy of the full
    model at data_seed (made once per process, the same bytes on every worker)."""
    if spec.file:
        return read_data(model, spec.file), fit._digest(spec.file)
    truth = set_truth(model, spec)
    key = hashlib.sha256(json.dumps(spec.truth).encode()).hexdigest()[:12]
    path = fit.workdir() / f"observed_{config.events}_{spec.seed}_{key}.dat"
    if not path.exists():
        generate(model, truth, config.events, derived_seed(config.seed, "observed", spec.seed), path)
    return read_data(model, path), fit._digest(path)


def values(model, names):
    return {n: float(model.params[n].getVal()) for n in names}


def errors(model, names):
    return {n: float(model.params[n].getError()) for n in names}


def best_of(fits):
    """The lowest converged fit of (fit, payload) pairs, else the first: several starts of
    one fit count as one, at its global minimum."""
    good = [f for f in fits if f[0]["status"] == 0 and math.isfinite(f[0]["nll"])]
    return min(good, key=lambda f: f[0]["nll"]) if good else fits[0]


def kept(out_dir, name, compute):
    """A result of the driver's own fit, kept as JSON in the output folder: read back when
    the study is resumed (the output folder is that of the same config), else computed."""
    path = os.path.join(out_dir, name)
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)
    result = compute()
    with open(path + ".tmp", "w") as f:
        json.dump(result, f, indent=1, sort_keys=True)
        f.write("\n")
    os.replace(path + ".tmp", path)
    return result


def run_first(client, function, *args):
    """function(*args) on the cluster (a worker has the samples already) or, with no
    client, here: the driver's one fit, before the tasks that need its result."""
    return client.submit(function, *args, pure=False).result() if client else function(*args)


def phase_starts(centre, count):
    """count starting phases spread evenly over the circle from centre, in (-pi, pi]."""
    return [math.remainder(centre + 2 * math.pi * k / count, 2 * math.pi) for k in range(count)]


def save(canvas, out_dir, name):
    """The canvas as NAME.png and NAME.pdf in out_dir, without ROOT's "file created" lines."""
    R = fit.root()
    paths = [os.path.join(out_dir, f"{name}.{ext}") for ext in ("png", "pdf")]
    level, R.gErrorIgnoreLevel = R.gErrorIgnoreLevel, R.kWarning
    try:
        for path in paths:
            canvas.SaveAs(path)
    finally:
        R.gErrorIgnoreLevel = level
    canvas.Close()  # off ROOT's list of canvases: the next figure may take the same name
    return paths
