"""The config file, the seeds, the results file and the minima table, without a cluster."""
import json
import math
import os
import re
import tomllib

import pytest

from lormstudy import config as cfg
from lormstudy import store, summary
from conftest import lorm_study, small, write_config

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "studies.md")


@pytest.mark.parametrize("table, kind, message", [
    ({"seed": 1}, "toys", "no [toys] table"),
    ({"toys": {}}, "toys", "needs 'count'"),
    ({"toys": {"count": 0}}, "toys", "'toys.count' must be a positive"),
    ({"toys": {"count": 2.5}}, "toys", "'toys.count' must be a positive"),
    ({"toys": {"count": True}}, "toys", "'toys.count' must be a positive"),
    ({"toys": {"count": 3, "magnitudes": [0, 1]}}, "toys", "unknown key(s) in [toys]: magnitudes"),
    ({"toys": {"count": 3}, "evnets": 10}, "toys", "unknown key(s) evnets"),
    ({"toys": {"count": 3}, "events": -5}, "toys", "'events' must be a positive"),
    ({"toys": {"count": 3}, "seed": -1}, "toys", "'seed' must be a non-negative"),
    ({"toys": {"count": 3}, "model": "other"}, "toys", "unknown model 'other': 'demo', a model macro"),
    ({"toys": {"count": 3}, "model": "m.root:w"}, "toys", "'file.root:workspace:pdf'"),
    ({"toys": {"count": 3}, "model": "none.C"}, "toys", "the model macro /nowhere/none.C does not exist"),
    ({"toys": {"count": 3}, "model": "none.root:w:pdf"}, "toys", "the workspace file /nowhere/none.root does not"),
    ({"toys": {"count": 3}, "entry": "build"}, "toys", "'entry' names the function of a model macro"),
    ({"toys": {"count": 3}, "phsp": "none.root:events?p11=E"}, "toys", "'phsp' sample /nowhere/none.root does"),
    ({"toys": {"count": 3}, "flat": "flat.dat"}, "toys", "the 'flat' sample /nowhere/flat.dat does not exist"),
    ({"toys": {"count": 3}, "phsp": 5}, "toys", "'phsp' must be a sample file name or a table"),
    ({"toys": {"count": 3}, "phsp": {"kind": "halton", "events": 4}}, "toys", "'phsp' kind must be 'random' or"),
    ({"toys": {"count": 3}, "phsp": {"kind": "sobol"}}, "toys", "'phsp' needs 'events'"),
    ({"toys": {"count": 3}, "phsp": {"events": 0}}, "toys", "'phsp.events' must be a positive"),
    ({"toys": {"count": 3}, "phsp": {"kind": "grid", "events": 1000}}, "toys", "not 1000 (e.g. 961 = 31^2 or 1024"),
    ({"toys": {"count": 3}, "flat": {"kind": "sobol", "events": 64}}, "toys", "random unweighted events"),
    ({"toys": {"count": 3}, "phsp": {"events": 9}, "phsp_events": 9}, "toys", "give one of the two"),
    ({"toys": {"count": 3}, "phsp": {"kind": "grid", "evnets": 9}}, "toys", "in 'phsp': evnets (did you mean"),
    ({"toys": {"count": 3}, "floated": "rhoKst"}, "toys", "list of parameter names"),
    ({"toys": {"count": 3}, "floated": ["rhoKst", "rhoKst"]}, "toys", "names a parameter twice"),
    ({"starts": {"count": 3, "magnitudes": [2, 1]}}, "starts", "0 <= low < high"),
    ({"starts": {"count": 3, "magnitudes": [-1, 1]}}, "starts", "0 <= low < high"),
    ({"starts": {"count": 3, "magnitudes": [1]}}, "starts", "0 <= low < high"),
    ({"toys": {"count": 3}}, "bootstrap", "unknown kind of study"),
])
def test_bad_configs_are_refused_with_the_reason(table, kind, message):
    with pytest.raises(cfg.ConfigError) as e:
        cfg.parse(table, kind, source="/nowhere/study.toml")  # file names are relative to the config
    assert message in str(e.value)


def test_files_of_a_config_are_taken_from_its_folder(tmp_path):
    for name in ("model.C", "model.root", "phsp.root", "flat.dat"):
        (tmp_path / name).write_text("")
    source = str(tmp_path / "study.toml")
    c = cfg.parse({"toys": {"count": 1}, "model": "model.C", "entry": "build", "phsp": "phsp.root:t?p11=E",
                   "flat": "flat.dat"}, "toys", source=source)
    assert (c.model, c.entry, c.model_kind) == (str(tmp_path / "model.C"), "build", "macro")
    assert c.phsp == cfg.Sample("file", path=f"{tmp_path}/phsp.root:t?p11=E") and c.phsp.named
    assert c.flat.path == str(tmp_path / "flat.dat")
    w = cfg.parse({"toys": {"count": 1}, "model": "model.root:w:pdf"}, "toys", source=source)
    assert (w.model, w.model_kind, w.phsp) == (f"{tmp_path}/model.root:w:pdf", "workspace", None)
    assert "entry" not in json.loads(w.canonical())  # only a macro has one
    with pytest.raises(cfg.ConfigError, match="normalised over the phase-space sample it was saved with"):
        cfg.parse({"toys": {"count": 1}, "model": "model.root:w:pdf", "phsp_events": 9}, "toys", source=source)
    # The sample reader's rule for the file of a sample name.
    for spec, file in [("a.root", "a.root"), ("a.root:t", "a.root"), ("d.root/a.root?p11=x", "d.root/a.root"),
                       ("a.rootx.dat", "a.rootx.dat"), ("a.dat", "a.dat")]:
        assert cfg.sample_file(spec) == file


@pytest.mark.parametrize("table, kind, message", [
    ({"toys": {"count": 3}, "evnets": 10}, "toys", "evnets (did you mean 'events'?)"),
    ({"toys": {"count": 3}, "phsp_event": 10}, "toys", "phsp_event (did you mean 'phsp_events'?)"),
    ({"toys": {"count": 3}, "floating": ["rhoKst"]}, "toys", "floating (did you mean 'floated'?)"),
    ({"toys": {"cuont": 3}}, "toys", "in [toys]: cuont (did you mean 'count'?)"),
    ({"toys": {"count": 3}, "model": "m.C", "entyr": "f"}, "toys", "entyr (did you mean 'entry'?)"),
    ({"starts": {"count": 3, "magnitude": [0, 1]}}, "starts", "magnitude (did you mean 'magnitudes'?)"),
    ({"toys": {"count": 3}, "zzz": 1}, "toys", "unknown key(s) zzz; known: entry, events, "),  # nothing is near
])
def test_misspelt_keys_get_the_nearest_known_key(table, kind, message):
    with pytest.raises(cfg.ConfigError) as e:
        cfg.parse(table, kind)
    assert message in str(e.value)


def test_defaults_and_the_canonical_form():
    c = cfg.parse({"toys": {"count": 5}, "starts": {"count": 9}}, "toys")
    assert (c.count, c.seed, c.events, c.floated, c.model) == (5, 1000, 5000, (), "demo")
    assert (c.phsp, c.flat) == (cfg.Sample("random", 1000000), cfg.Sample("random", 20000))
    assert cfg.parse({"toys": {"count": 5}, "phsp_events": 7, "flat_events": 8}, "toys").flat.events == 8
    assert cfg.parse({"toys": {"count": 5}, "phsp": {"kind": "grid", "events": 1024}}, "toys").phsp.kind == "grid"
    assert json.loads(c.canonical())["magnitudes"] is None  # not part of a toy study
    s = cfg.parse({"toys": {"count": 5}, "starts": {"count": 9}}, "starts")
    assert (s.count, s.magnitudes) == (9, (0.1, 3.0))
    assert c.canonical() != cfg.parse({"toys": {"count": 5}, "seed": 1001}, "toys").canonical()


def test_the_likelihood_is_ours_unless_roofits_is_asked_for():
    ours = cfg.parse({"toys": {"count": 5}}, "toys")
    theirs = cfg.parse({"toys": {"count": 5}, "likelihood": "roofit"}, "toys")
    assert (ours.likelihood, theirs.likelihood) == ("ours", "roofit")
    assert "likelihood" not in json.loads(ours.canonical())  # studies from before the key resume
    assert ours.canonical() != theirs.canonical()
    with pytest.raises(cfg.ConfigError) as e:
        cfg.parse({"toys": {"count": 5}, "likelihood": "RooFit"}, "toys")
    assert "'likelihood' must be one of ours, roofit" in str(e.value)


def test_task_seeds_depend_on_study_seed_purpose_and_index_only():
    seeds = {cfg.derived_seed(s, p, i) for s in (0, 1, 1000) for p in ("toy", "start") for i in range(50)}
    assert len(seeds) == 300 and 0 not in seeds and max(seeds) < 2 ** 32
    assert cfg.derived_seed(1000, "toy", 7) == cfg.derived_seed(1000, "toy", 7)


def test_file_errors(tmp_path):
    bad = tmp_path / "bad.toml"
    bad.write_text("seed = = 3\n")
    for path, message in [(bad, "not valid TOML"), (tmp_path / "none.json", "cannot read it"),
                          (tmp_path / "study.yaml", "must be a .toml or .json")]:
        with pytest.raises(cfg.ConfigError, match=re.escape(message)):
            cfg.load(str(path), "toys")


def test_the_examples_of_the_docs_are_valid_and_agree():
    text = open(DOCS).read()
    toml_blocks = re.findall(r"```toml\n(.*?)```", text, re.S)
    json_blocks = re.findall(r"```json\n(.*?)```", text, re.S)
    assert toml_blocks and json_blocks
    quick_toml, quick_json = tomllib.loads(toml_blocks[0]), json.loads(json_blocks[0])
    assert quick_toml == quick_json
    for kind in ("toys", "starts"):
        assert cfg.parse(quick_toml, kind).count == 4
    toys = cfg.load(os.path.join(os.path.dirname(DOCS), "..", "demo", "toys.toml"), "toys")
    assert (toys.count, toys.events, toys.phsp.events) == (200, 5000, 1000000)


def test_results_file_round_trip_and_a_line_cut_off(tmp_path):
    columns = ["index", "seed", "status", "covqual", "nll", "edm", "x"]
    rows = [{"index": 2, "seed": 9, "status": 0, "covqual": 3, "nll": -1234.567890123, "edm": 1e-7, "x": 0.1 + 0.2},
            {"index": 0, "seed": 8, "status": -1, "covqual": -1, "nll": math.nan, "edm": math.nan, "x": math.nan}]
    path = tmp_path / "results.csv"
    line = lambda r: ",".join(store._format(r[c], c in store.fit.INT_COLUMNS) for c in columns)
    path.write_text(",".join(columns) + "\n" + "".join(line(r) + "\n" for r in rows) + "5,77,0,3,-12")
    back = store.read_csv(str(path), columns)
    assert [r["index"] for r in back] == [2, 0]
    assert back[0] == rows[0] and math.isnan(back[1]["nll"])  # exact doubles, NaN kept
    path.write_text(",".join(columns) + "\n1,2,3\n4,5,6,7,8,9,10\n")
    with pytest.raises(store.StudyError, match="3 fields where 7"):
        store.read_csv(str(path), columns)
    path.write_text("index,other\n")
    with pytest.raises(store.StudyError, match="columns are not those"):
        store.read_csv(str(path), columns)


def test_minima_group_within_the_tolerance_and_skip_failed_fits():
    rec = lambda i, nll, status=0: {"index": i, "nll": nll, "status": status, "covqual": 3, "a": float(i)}
    records = [rec(0, -100.0), rec(1, -99.999), rec(2, -90.0), rec(3, -100.008), rec(4, -200.0, status=4),
               rec(5, math.nan, status=-1), rec(6, -89.995)]
    groups = summary.minima(records)
    assert [[r["index"] for r in g] for g in groups] == [[3, 0, 1], [2, 6]]
    table = summary.minima_table(records, ["a"])
    assert "3 of 7 starts reached the best minimum" in table and "2 distinct minima; 2 fits failed" in table
    assert re.search(r"^\s+1\s+10\.0080\s+2\s+2\s", table, re.M)
    assert "no converged start among 1" in summary.minima_table([rec(0, 1.0, status=3)], ["a"])


def test_a_fit_at_a_limit_is_flagged_and_never_a_minimum():
    # The lowest fit has a phase at its limit: it is listed as such, and the best minimum
    # and the count of distinct minima are those of the fits inside the ranges.
    rec = lambda i, nll, atlimit: {"index": i, "nll": nll, "status": 0, "covqual": 3, "atlimit": atlimit, "a": 7.0}
    records = [rec(0, -100.0, 0), rec(1, -100.5, 1), rec(2, -95.0, 0), rec(3, -96.0, 2)]
    assert [[r["index"] for r in g] for g in summary.minima(records)] == [[0], [2]]
    table = summary.minima_table(records, ["a"])
    assert "-log(L) = -100.0000" in table and "2 distinct minima" in table
    assert re.search(r"^\s+LIMIT\s+-0\.5000\s+-\s+1\s", table, re.M) and "2 converged fits (rows LIMIT)" in table
    assert "with every parameter inside its range" in summary.minima_table([rec(0, 1.0, 1)], ["a"])


def test_the_summary_names_the_parameters_at_a_limit_and_counts_the_fits():
    # Fits that count only: a failed toy at a limit is not among them, nor a crashed one.
    limits = {"phiKst": (-7.0, 7.0), "rhoNR": (0.0, 20.0), "mKst": (0.8, 1.0)}
    rec = lambda status, phi, rho, atlimit: {"status": status, "covqual": 3, "atlimit": atlimit, "phiKst": phi,
                                             "rhoNR": rho, "mKst": 0.9}
    records = [rec(0, 6.9995, 0.0004, 2), rec(0, 1.0, 0.0, 1), rec(0, 1.0, 1.0, 0), rec(4, -7.0, 1.0, 1),
               rec(-1, math.nan, math.nan, -1)]
    assert summary.limit_lines("toys", records, limits) == [
        "2 toys of 3 ended with a parameter within 0.001 of a limit of its range (column atlimit): "
        "phiKst in 1 toy, rhoNR in 2 toys"]
    assert summary.limit_lines("starts", records[2:], limits) == []
    assert summary.limit_lines("starts", records[1:], limits)[0].startswith("1 start of 2 ended")
    docs = open(DOCS).read()
    assert "2 toys of 48 ended with a parameter within 0.001 of a limit of its range (column atlimit): " \
           "phiKst in 1 toy, rhoNR in 2 toys" in docs


def test_command_line_help_and_errors(tmp_path, launcher):
    p = lorm_study("--help")
    assert "toys" in p.stdout and "starts" in p.stdout and "--scheduler" in p.stdout and "--resume" in p.stdout
    bad = write_config(tmp_path / "bad.json", {"toys": {"count": 1}, "floated": ["nope"]})
    p = lorm_study("toys", bad, "--workers", "1", "--output", tmp_path / "out", check=False)
    assert p.returncode == 2 and "'floated' names nope" in p.stderr
    p = lorm_study("starts", write_config(tmp_path / "mag.json", small("starts", section={"magnitudes": [0.5, 30]})),
                   check=False)
    assert p.returncode == 2 and "leave the range" in p.stderr
    p = lorm_study("toys", bad, "--workers", "0", check=False)
    assert p.returncode == 2 and "--workers must be at least 1" in p.stderr
