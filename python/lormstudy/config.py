"""The study configuration: a small TOML or JSON file, checked before anything runs.

Common keys sit at the top level; the table named after the command ([toys] or [starts])
holds what only that kind of study needs. Unknown keys are refused, so a misspelt key
never silently falls back to a default.
"""
import difflib
import hashlib
import json
import math
import os
import tomllib
from dataclasses import asdict, dataclass, field

KINDS = ("toys", "starts")
MODELS = ("demo",)
LIKELIHOODS = ("ours", "roofit")  # the PDF's own likelihood, or RooFit's (for comparisons)

_COMMON = {"model", "seed", "events", "phsp_events", "flat_events", "floated", "fractions", "likelihood", "toys",
           "starts"}
_SECTION = {"toys": {"count"}, "starts": {"count", "magnitudes"}}


class ConfigError(ValueError):
    """A configuration that cannot describe a study; the message says what to change."""


@dataclass(frozen=True)
class StudyConfig:
    kind: str
    count: int
    model: str = "demo"
    seed: int = 1000
    events: int = 5000
    phsp_events: int = 1000000
    flat_events: int = 20000
    floated: tuple = ()          # empty: every parameter the model floats
    fractions: bool = False
    magnitudes: tuple = (0.1, 3.0)  # starts only: range of the random starting magnitudes
    likelihood: str = "ours"
    source: str = field(default="", compare=False)

    def canonical(self):
        """Everything that determines the results, as a stable JSON text."""
        d = asdict(self)
        d.pop("source")
        d["floated"] = list(self.floated)
        d["magnitudes"] = list(self.magnitudes) if self.kind == "starts" else None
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
    unknown = set(section) - _SECTION[kind]
    if unknown:
        raise _unknown_keys(unknown, _SECTION[kind], f" in [{kind}]:")
    if "count" not in section:
        raise ConfigError(f"[{kind}] needs 'count', the number of {kind}")

    values = {"kind": kind, "count": _positive_int(section["count"], f"{kind}.count"), "source": source}
    for key in ("seed",):
        if key in table:
            values[key] = _positive_int(table[key], key, allow_zero=True)
    for key in ("events", "phsp_events", "flat_events"):
        if key in table:
            values[key] = _positive_int(table[key], key)
    model = table.get("model", "demo")
    if model not in MODELS:
        raise ConfigError(f"unknown model {model!r} (known: {', '.join(MODELS)})")
    values["model"] = model
    likelihood = table.get("likelihood", "ours")
    if likelihood not in LIKELIHOODS:
        raise ConfigError(f"'likelihood' must be one of {', '.join(LIKELIHOODS)}, not {likelihood!r}")
    values["likelihood"] = likelihood
    fractions = table.get("fractions", False)
    if not isinstance(fractions, bool):
        raise ConfigError(f"'fractions' must be true or false, not {fractions!r}")
    values["fractions"] = fractions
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
