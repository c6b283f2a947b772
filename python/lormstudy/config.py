"""The study configuration: a small TOML or JSON file, checked before anything runs.

Common keys sit at the top level; the table named after the command ([toys], [starts],
[significance] or [scan]) holds what only that kind of study needs. Unknown keys are
refused, so a misspelt key never silently falls back to a default. File names in a config
(the model, the samples) are relative to the config file's folder; the config holds them
as absolute paths, so a worker in another folder finds the same files.
"""
import difflib
import hashlib
import json
import math
import os
import tomllib
from dataclasses import asdict, dataclass, field

KINDS = ("toys", "starts", "significance", "scan")
DEMO = "demo"
MACRO_SUFFIXES = (".C", ".cxx", ".cc", ".cpp")
DEFAULT_ENTRY = "studyModel"
POINTS = ("random", "grid", "sobol")  # how a generated normalisation sample is made
LIKELIHOODS = ("ours", "roofit")  # the PDF's own likelihood, or RooFit's (for comparisons)

_COMMON = {"model", "entry", "seed", "events", "phsp", "flat", "phsp_events", "flat_events", "floated",
           "likelihood", "toys", "starts", "significance", "scan"}
_SECTION = {"toys": {"count"}, "starts": {"count", "magnitudes"}}
_SAMPLE_KEYS = {"kind", "events"}


class ConfigError(ValueError):
    """A configuration that cannot describe a study; the message says what to change."""


@dataclass(frozen=True)
class Sample:
    """A phase-space sample: a file of the user's (kind "file", path as the sample reader
    takes it: "phsp.dat", "phsp.root:tree?p11=E_K") or one made by the study (kind
    "random", "grid" or "sobol", of events events)."""
    kind: str
    events: int = 0
    path: str = ""

    @property
    def named(self):
        return self.kind == "file"


@dataclass(frozen=True)
class StudyConfig:
    kind: str
    count: int
    model: str = DEMO            # "demo", a macro file, or "file.root:workspace:pdf"
    entry: str = DEFAULT_ENTRY   # macro models: the function that builds the model
    seed: int = 1000
    events: int = 5000
    phsp: Sample = Sample("random", 1000000)  # None for a workspace model: the one it was saved with
    flat: Sample = Sample("random", 20000)
    floated: tuple = ()          # empty: every parameter the model floats
    magnitudes: tuple = (0.1, 3.0)  # starts only: range of the random starting magnitudes
    options: object = None       # significance and scan: the parsed table of the kind
    likelihood: str = "ours"
    source: str = field(default="", compare=False)

    @property
    def model_kind(self):
        return model_kind(self.model)

    def canonical(self):
        """Everything that determines the results, as a stable JSON text."""
        d = asdict(self)
        d.pop("source")
        d["floated"] = list(self.floated)
        if self.model_kind != "macro":
            d.pop("entry")
        d["magnitudes"] = list(self.magnitudes) if self.kind == "starts" else None
        if self.options is None:
            d.pop("options")
        if d["likelihood"] == "ours":  # as before the key existed, so older studies resume
            d.pop("likelihood")
        return json.dumps(d, sort_keys=True)


def derived_seed(study_seed, purpose, index=0):
    """A seed for one purpose and task, from the study seed alone: the same task gets the
    same seed whatever worker runs it and in whatever order. Never 0, since TRandom3
    takes 0 as a request for a time-based seed."""
    text = f"lormstudy:{purpose}:{study_seed}:{index}".encode()
    value = int.from_bytes(hashlib.sha256(text).digest()[:4], "little")
    return value or 1


def _positive_int(value, key, allow_zero=False):
    if isinstance(value, bool) or not isinstance(value, int) or value < (0 if allow_zero else 1):
        raise ConfigError(f"'{key}' must be a {'non-negative' if allow_zero else 'positive'} whole number, "
                          f"not {value!r}")
    return value


def _unknown_keys(keys, known, where=""):
    """The refusal of keys not in known, each with the nearest known key when one is close
    ("did you mean 'events'?"), as addResonance offers for lineshape names."""
    described = []
    for key in sorted(keys):
        near = difflib.get_close_matches(str(key), sorted(known), n=1)
        described.append(f"{key} (did you mean '{near[0]}'?)" if near else str(key))
    return ConfigError(f"unknown key(s){where} {', '.join(described)}; known: {', '.join(sorted(known))}")


def model_kind(model):
    """"demo", "macro" (a file of C++ that builds the model) or "workspace"
    ("file.root:workspace:pdf"); None for anything else."""
    if model == DEMO:
        return "demo"
    if model.endswith(MACRO_SUFFIXES):
        return "macro"
    return "workspace" if split_workspace(model) else None


def split_workspace(model):
    """(file, workspace, pdf) of "file.root:workspace:pdf", or None."""
    file, sep, rest = model.rpartition(".root:")
    names = rest.split(":")
    if not sep or not file or len(names) != 2 or not all(names):
        return None
    return file + ".root", names[0], names[1]


def sample_file(spec):
    """The file of a sample name as the sample reader takes it: a ROOT file is the text up to
    the last ".root" that ends the name or is followed by ":tree" or "?branches"; any other
    name is a text file."""
    for at in (i + 5 for i in range(len(spec) - 5, -1, -1) if spec.startswith(".root", i)):
        if at == len(spec) or spec[at] in ":?":
            return spec[:at]
    return spec


def _absolute(spec, base, split=sample_file):
    """spec with its file made absolute, relative names taken from base."""
    file = split(spec)
    return os.path.normpath(os.path.join(base, file)) + spec[len(file):]


def _existing(spec, what, split=sample_file):
    """spec, when the file it names exists."""
    if not os.path.isfile(split(spec)):
        raise ConfigError(f"{what} {split(spec)} does not exist")
    return spec


def _model(table, base):
    """The model keys: 'model' (made absolute when it names a file) and, for a macro, 'entry'."""
    model = table.get("model", DEMO)
    kind = model_kind(model) if isinstance(model, str) else None
    if kind is None:
        raise ConfigError(f"unknown model {model!r}: 'demo', a model macro (a file ending in "
                          f"{', '.join(MACRO_SUFFIXES)}) or 'file.root:workspace:pdf'")
    out = {"model": model}
    if kind == "macro":
        out["model"] = _existing(os.path.normpath(os.path.join(base, model)), "the model macro", str)
        entry = table.get("entry", DEFAULT_ENTRY)
        if not isinstance(entry, str) or not entry.isidentifier():
            raise ConfigError(f"'entry' must be the name of a C++ function, not {entry!r}")
        out["entry"] = entry
    elif "entry" in table:
        raise ConfigError("'entry' names the function of a model macro; this model is not a macro")
    if kind == "workspace":
        file_of = lambda m: split_workspace(m)[0]
        out["model"] = _existing(_absolute(model, base, file_of), "the workspace file", file_of)
    return out


def _sample(table, what, base, workspace=False):
    """The sample key what ("phsp" or "flat") or its shorthand what_events; None for the
    normalisation sample of a workspace model, which is the one the model was saved with."""
    shorthand = f"{what}_events"
    if what in table and shorthand in table:
        raise ConfigError(f"'{shorthand}' is short for {what} = {{kind = \"random\", events = N}}: give one of the two")
    if workspace and what == "phsp":
        if what in table or shorthand in table:
            raise ConfigError("a model read from a workspace is normalised over the phase-space sample it was "
                              "saved with: it takes no 'phsp' or 'phsp_events'")
        return None
    default = StudyConfig.__dataclass_fields__[what].default
    if shorthand in table:
        return Sample("random", _positive_int(table[shorthand], shorthand))
    spec = table.get(what)
    if spec is None:
        return default
    if isinstance(spec, str) and spec:
        return Sample("file", path=_existing(_absolute(spec, base), f"the '{what}' sample"))
    if not isinstance(spec, dict):
        raise ConfigError(f"'{what}' must be a sample file name or a table {{kind = ..., events = N}}, "
                          f"not {spec!r}")
    unknown = set(spec) - _SAMPLE_KEYS
    if unknown:
        raise _unknown_keys(unknown, _SAMPLE_KEYS, f" in '{what}':")
    kinds = POINTS if what == "phsp" else ("random",)
    kind = spec.get("kind", "random")
    if kind not in kinds:
        why = "" if what == "phsp" else " (fit fractions are plain means over random unweighted events)"
        raise ConfigError(f"'{what}' kind must be {' or '.join(map(repr, kinds))}, not {kind!r}{why}")
    if "events" not in spec:
        raise ConfigError(f"'{what}' needs 'events', the number of events of the sample")
    events = _positive_int(spec["events"], f"{what}.events")
    if kind == "grid" and math.isqrt(events) ** 2 != events:
        k = math.isqrt(events)
        raise ConfigError(f"a grid sample needs a square number of events, not {events} "
                          f"(e.g. {k * k} = {k}^2 or {(k + 1) ** 2} = {k + 1}^2)")
    return Sample(kind, events)


def read_file(path):
    """The raw table of a .toml or .json file."""
    ext = os.path.splitext(path)[1].lower()
    if ext not in (".toml", ".json"):
        raise ConfigError(f"{path}: the config must be a .toml or .json file")
    try:
        with open(path, "rb") as f:
            return tomllib.load(f) if ext == ".toml" else json.load(f)
    except OSError as e:
        raise ConfigError(f"{path}: cannot read it ({e.strerror})") from None
    except (tomllib.TOMLDecodeError, json.JSONDecodeError, UnicodeDecodeError) as e:
        raise ConfigError(f"{path}: not valid {ext[1:].upper()}: {e}") from None


def _count_section(kind, section, source):
    unknown = set(section) - _SECTION[kind]
    if unknown:
        raise _unknown_keys(unknown, _SECTION[kind], f" in [{kind}]:")
    if "count" not in section:
        raise ConfigError(f"[{kind}] needs 'count', the number of {kind}")
    return {"kind": kind, "count": _positive_int(section["count"], f"{kind}.count"), "source": source}


def _significance_section():
    from .significance import parse_section
    return parse_section


def _scan_section():
    from .scan import parse_section
    return parse_section


# Kinds whose table is read by their own module: (table, config path) -> options, with the
# number of tasks as options.count().
_SECTION_PARSERS = {"significance": _significance_section, "scan": _scan_section}


def parse(table, kind, source=""):
    """A StudyConfig of the given kind from a raw table."""
    if kind not in KINDS:
        raise ConfigError(f"unknown kind of study '{kind}' (one of {', '.join(KINDS)})")
    if not isinstance(table, dict):
        raise ConfigError("the config must be a table of keys")
    unknown = set(table) - _COMMON
    if unknown:
        raise _unknown_keys(unknown, _COMMON)
    section = table.get(kind)
    if not isinstance(section, dict):
        raise ConfigError(f"the config has no [{kind}] table, needed by 'lorm-study {kind}'")
    if kind in _SECTION_PARSERS:
        options = _SECTION_PARSERS[kind]()(section, source)
        values = {"kind": kind, "count": options.count(), "options": options, "source": source}
    else:
        values = _count_section(kind, section, source)
    for key in ("seed",):
        if key in table:
            values[key] = _positive_int(table[key], key, allow_zero=True)
    if "events" in table:
        values["events"] = _positive_int(table["events"], "events")
    base = os.path.dirname(source) if source else os.getcwd()
    values.update(_model(table, base))
    values["phsp"] = _sample(table, "phsp", base, workspace=model_kind(values["model"]) == "workspace")
    values["flat"] = _sample(table, "flat", base)
    likelihood = table.get("likelihood", "ours")
    if likelihood not in LIKELIHOODS:
        raise ConfigError(f"'likelihood' must be one of {', '.join(LIKELIHOODS)}, not {likelihood!r}")
    values["likelihood"] = likelihood
    floated = table.get("floated", [])
    if not isinstance(floated, list) or not all(isinstance(n, str) and n for n in floated):
        raise ConfigError("'floated' must be a list of parameter names")
    if len(set(floated)) != len(floated):
        raise ConfigError("'floated' names a parameter twice")
    values["floated"] = tuple(floated)
    if kind == "starts" and "magnitudes" in section:
        m = section["magnitudes"]
        if (not isinstance(m, list) or len(m) != 2 or not all(isinstance(x, (int, float)) and not isinstance(x, bool)
                                                               and math.isfinite(x) for x in m)
                or not 0 <= m[0] < m[1]):
            raise ConfigError(f"[starts] magnitudes must be [low, high] with 0 <= low < high, not {m!r}")
        values["magnitudes"] = (float(m[0]), float(m[1]))
    return StudyConfig(**values)


def load(path, kind):
    return parse(read_file(path), kind, source=os.path.abspath(path))
