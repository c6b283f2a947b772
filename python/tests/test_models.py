"""Studies of models other than the demo: the example model of the guide from its macro and
from a workspace file, run as docs/studies.md shows them, on 1 and 3 workers with the same
records; the fit fractions and their pulls; models the study refuses."""
import json
import os
import re
import shutil

import pytest

from lormstudy import config as cfg
from lormstudy import fit, store
from conftest import lorm_study, read

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")
EXAMPLES = os.path.join(SOURCE, "docs", "examples")
FILES = ("model_study.C", "model_study.toml", "model_study_save.py", "model_study_ws.toml")


def docs():
    with open(os.path.join(SOURCE, "docs", "studies.md")) as f:
        return f.read()


@pytest.fixture(scope="module")
def examples(tmp_path_factory):
    """The example files in a folder of their own, with the workspace that
    model_study_save.py writes there, as a user runs them."""
    folder = tmp_path_factory.mktemp("examples")
    for name in FILES:
        shutil.copy(os.path.join(EXAMPLES, name), folder)
    import subprocess
    subprocess.run(["python3", "model_study_save.py"], cwd=folder, check=True, capture_output=True)
    return folder


def test_the_example_files_are_the_ones_the_docs_show():
    blocks = dict(re.findall(r"<!-- verbatim: examples/(\S+) -->\n```\w*\n(.*?)```", docs(), re.S))
    assert sorted(blocks) == sorted(FILES)
    for name in FILES:
        assert blocks[name] == read(os.path.join(EXAMPLES, name)).decode(), name


def pull_rows(text):
    """{name: (pull mean, its error)} of a pull table."""
    return {m[0]: (float(m[1]), float(m[2]))
            for m in re.findall(r"^  (\w+)\s+\d+\s+\S+\s+(\S+) \+-\s+(\S+)\s", text, re.M)}


@pytest.mark.parametrize("config, floated", [
    ("model_study.toml", ["rhoKst", "phiKst", "rhoNR", "phiNR"]),
    ("model_study_ws.toml", ["rhoKst", "phiKst", "rhoNR"]),  # phiNR fixed in the workspace
])
def test_a_study_of_the_example_model_does_not_depend_on_the_workers(examples, config, floated):
    command = re.search(rf"^    lorm-study (toys {re.escape(config)} .*)$", docs(), re.M).group(1).split()
    outs = {}
    for n in (1, 3):
        outs[n] = examples / f"{config}_{n}"
        args = command[:command.index("--workers")] + ["--workers", str(n), "--output", str(outs[n])]
        p = lorm_study(*args, cwd=examples)
        rows = pull_rows(p.stdout)
        fractions = ["frac_K_892", "frac_a0_980", "frac_non_resonant"]
        assert list(rows) == floated + fractions, p.stdout  # fraction pulls next to the parameters'
    for name in ("results.csv", "pulls.txt", "study.json"):
        assert read(outs[1] / name) == read(outs[3] / name), name

    meta = json.loads(read(outs[3] / "study.json"))
    records = store.read_csv(str(outs[3] / "results.csv"), meta["columns"])
    assert [d.split(":")[0] for d in meta["samples"].split()] == ["flat", "model", "phsp"]
    truth = {c: records[0][c + "_true"] for c in fractions}
    for r in records:
        assert r["status"] == 0 and r["covqual"] >= 2
        assert {c: r[c + "_true"] for c in fractions} == truth  # every toy from the same model
        for c in fractions:
            pull = (r[c] - r[c + "_true"]) / r[c + "_err"]
            assert 0 < r[c + "_err"] < 0.1 and abs(pull) < 5
    true_k = 0.4 if "ws" in config else 0.33  # the workspace's own value, not the macro's
    assert records[0]["rhoKst_true"] == true_k


def describe(examples, **keys):
    table = {"toys": {"count": 1}, "events": 100, "flat_events": 500, **keys}
    return fit.describe(cfg.parse(table, "toys", source=str(examples / "study.toml")))


def test_the_models_are_described_from_their_own_parameters(examples):
    macro = describe(examples, model="model_study.C", phsp={"kind": "grid", "events": 1024})
    assert macro["names"] == ["rhoKst", "phiKst", "rhoNR", "phiNR"]
    assert macro["titles"]["rhoKst"] == "#rho(K*(892))" and macro["titles"]["frac_K_892"] == "fraction of K*(892)+"
    assert macro["limits"]["phiKst"] == (-7, 7)
    ws = describe(examples, model="model_study.root:w:model", floated=["rhoKst"])
    assert ws["names"] == ["rhoKst"] and ws["truth"] == {"rhoKst": 0.4}
    assert ws["fractions"] == macro["fractions"] == ["frac_K_892", "frac_a0_980", "frac_non_resonant"]


@pytest.fixture(scope="module")
def broken(examples):
    """A workspace whose sample was rewritten since it was saved, and a macro whose entry
    function returns no model."""
    other = examples / "other"
    other.mkdir()
    shutil.copy(examples / "model_study.root", other)
    fit.root().LormPhaseSpace(4).writeWeighted(str(other / "model_study_phsp.dat"), 4096)
    (examples / "not_a_model.C").write_text("int notAModel(const char *) { return 1; }\n")
    return examples


@pytest.mark.parametrize("keys, message", [
    ({"model": "model_study.C", "entry": "noSuchModel"}, "model_study.C defines no function noSuchModel"),
    ({"model": "not_a_model.C", "entry": "notAModel"}, "notAModel() of"),
    ({"model": "model_study.C", "floated": ["mKst"]}, "'floated' names mKst, not floated by model"),
    ({"model": "model_study.root:nows:model"}, "holds no workspace 'nows'"),
    ({"model": "model_study.root:w:nopdf"}, "holds no amplitude PDF (LormPWAPdf) 'nopdf'"),
    ({"model": "other/model_study.root:w:model"}, "is not the one it was saved with"),
])
def test_models_that_cannot_be_studied_are_refused_with_the_reason(broken, keys, message):
    with pytest.raises(cfg.ConfigError) as e:
        describe(broken, **keys)
    assert message in str(e.value)


def test_a_refused_model_ends_the_command_with_status_2(broken):
    conf = broken / "bad.json"
    conf.write_text(json.dumps({"model": "other/model_study.root:w:model", "toys": {"count": 1}}))
    p = lorm_study("toys", conf, "--workers", "1", "--output", broken / "bad", check=False)
    assert p.returncode == 2 and "is not the one it was saved with" in p.stderr
    assert not (broken / "bad" / "results.csv").exists()


def test_a_result_fitted_with_another_copy_of_a_named_sample_is_refused(examples, tmp_path):
    from lormstudy.runner import Study
    from lormstudy.store import StudyError

    R = fit.root()
    phsp = tmp_path / "phsp.dat"
    R.LormPhaseSpace(1).writeWeighted(str(phsp), 2000)
    table = {"model": str(examples / "model_study.C"), "phsp": str(phsp), "events": 300, "flat_events": 500,
             "toys": {"count": 2}}
    study = Study(cfg.parse(table, "toys"), tmp_path / "out")
    study._accept(fit.run_task(study.config, 0))
    R.LormPhaseSpace(2).writeWeighted(str(phsp), 2000)  # what another worker finds under that name
    fit._files.clear()  # as a process that has not read it yet
    with pytest.raises(StudyError, match="task 1 was fitted with other samples"):
        study._accept(fit.run_task(study.config, 1))
