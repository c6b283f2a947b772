"""lorm-study significance: the config, the null model, the observed Delta against
LormSignificance, the p-value and its summary."""
import math
import re

import pytest

from lormstudy import config as cfg
from lormstudy import fit, observed, significance
from conftest import small
COUPLINGS = ["rhoKst", "phiKst", "rhoa2", "phia2", "rhoNR", "phiNR"]


def table(**section):
    return small("significance", count=3, section={"component": "rhoa2", "data_seed": 2, "starts": 1, **section},
                 floated=COUPLINGS)


@pytest.mark.parametrize("section, message", [
    ({"component": None}, "needs 'component'"),
    ({"count": None}, "needs 'count'"),
    ({"data_seed": None}, "needs one of 'data' (a data file) and 'data_seed'"),
    ({"data": "x.dat"}, "needs one of 'data'"),  # both
    ({"data_seed": 0}, "data_seed must be a positive"),
    ({"generate": "alternative"}, "generate must be one of null-fit, truth"),
    ({"starts": 0}, "starts must be a positive"),
    ({"truth": {"rhoa2": "big"}}, "truth must be a table"),
    ({"compnent": "rhoa2"}, "compnent (did you mean 'component'?)"),
])
def test_bad_sections_are_refused_with_the_reason(section, message):
    t = table()
    for k, v in section.items():
        if v is None:
            t["significance"].pop(k)
        else:
            t["significance"][k] = v
    with pytest.raises(cfg.ConfigError, match=re.escape(message)):
        cfg.parse(t, "significance")


def test_a_data_file_is_found_beside_the_config(tmp_path):
    (tmp_path / "observed.dat").write_text("")
    conf = tmp_path / "sig.json"
    t = table()
    t["significance"].pop("data_seed")
    t["significance"]["data"] = "observed.dat"
    c = cfg.parse(t, "significance", source=str(conf))
    assert c.options.data.file == str(tmp_path / "observed.dat") and c.count == 3
    t["significance"]["data"] = "missing.dat"
    with pytest.raises(cfg.ConfigError, match="no file"):
        cfg.parse(t, "significance", source=str(conf))


@pytest.mark.parametrize("component, floated, removed", [
    ("rhoa2", COUPLINGS, ["rhoa2", "phia2"]),
    ("a2(1320)+", COUPLINGS, ["rhoa2", "phia2"]),          # the component attribute of the demo
    ("K*(892)+", COUPLINGS, ["rhoKst", "phiKst"]),         # mass and width fixed: they stay
    ("Kst892", [], ["rhoKst", "phiKst", "mKst", "wKst"]),  # floating: they go with it
])
def test_the_null_model_removes_the_component_and_its_own_floated_shape(component, floated, removed):
    d = significance.describe(cfg.parse(dict(table(component=component), floated=floated), "significance"))
    assert d["removed"] == removed
    assert set(d["null"]) | set(removed) == set(d["names"]) and not set(d["null"]) & set(removed)
    assert d["columns"][-len(removed) - 2:] == ["nll_null", "delta"] + removed


@pytest.mark.parametrize("component, message", [
    ("rhoa0", "a fixed coupling, such as the reference, cannot be tested"),
    ("f0(500)", "is none of the model's: rhoKst (K*(892)+), rhoa0 (a0(980)+)"),
])
def test_components_that_cannot_be_tested(component, message):
    with pytest.raises(cfg.ConfigError, match=re.escape(message)):
        significance.describe(cfg.parse(table(component=component), "significance"))


def test_the_observed_delta_is_that_of_lorm_significance():
    # Two independent fits of the same null model: this module's, and LormFitAnalysis's.
    conf = cfg.parse(table(truth={"rhoa2": 0.3}, starts=2), "significance")
    result = significance.fit_observed(conf)
    assert result["status"] == result["status_null"] == 0 and result["delta"] > 1
    R = fit.root()
    model, _ = observed.new_model(conf)
    truth = observed.set_truth(model, conf.options.data)
    data, _ = observed.observed_data(conf, conf.options.data, model)
    for n, v in model.params.items():
        v.setConstant(n not in COUPLINGS)
    best = model.pdf.fitTo(data, R.RooFit.Save(), R.RooFit.PrintLevel(-1))
    wilks = R.LormFitAnalysis.significance(model.pdf, data, best, "a2(1320)+")
    assert wilks.size() == 1 and wilks.ndf(0) == 2
    assert wilks.delta(0) == pytest.approx(result["delta"], abs=2e-3)
    # The toys are generated at the null's fit: the a2 absent, the rest as fitted without it.
    gen = result["generate"]
    assert gen["rhoa2"] == 0 and gen["rhoKst"] != truth["rhoKst"] and gen["mKst"] == truth["mKst"]
    by_truth = significance.fit_observed(cfg.parse(table(truth={"rhoa2": 0.3}, generate="truth"), "significance"))
    assert by_truth["generate"] == {**truth, "rhoa2": 0.0}


def records(deltas, failed=0):
    good = [{"index": i, "status": 0, "delta": d} for i, d in enumerate(deltas)]
    return good + [{"index": len(deltas) + i, "status": 4, "delta": math.nan} for i in range(failed)]


@pytest.mark.parametrize("deltas, observed_delta, k, p", [
    ([0.1, 2.0, 5.0, 9.0], 5.0, 2, 0.5),    # a toy equal to the observed value counts
    ([0.1, 2.0, 5.0, 9.0], 9.5, 0, 0.0),
    ([0.1] * 99 + [20.0], 12.0, 1, 0.01),
])
def test_p_value_counts_the_toys_at_or_beyond(deltas, observed_delta, k, p):
    assert significance.p_value(deltas, observed_delta) == (p, pytest.approx(math.sqrt(p * (1 - p) / len(deltas))), k)


@pytest.mark.parametrize("p, z", [(0.5, 0.0), (0.15865525, 1.0), (0.0013499, 3.0), (2.8665e-7, 5.0)])
def test_z_is_one_sided(p, z):
    assert significance.z_of(p) == pytest.approx(z, abs=1e-4)
    assert significance.z_of(0.0) == math.inf


def summarised(tmp_path, deltas, observed_delta, failed=0, ndf=2):
    class Study:  # what summary() reads of a study
        description = {"title": "a2(1320)+", "removed": ["rhoa2", "phia2"][:ndf] + ["x"] * (ndf - 2)}
        config = cfg.parse(table(), "significance")
        store = type("Store", (), {"dir": str(tmp_path), "path": lambda self, name: str(tmp_path / name)})()
    (tmp_path / significance.OBSERVED).write_text(f'{{"delta": {observed_delta}}}')
    return significance.summary(Study(), records(deltas, failed))


def test_summary_when_toys_reach_the_observed_value(tmp_path):
    deltas = [0.05 * i for i in range(200)]  # 0 ... 9.95
    text, ok = summarised(tmp_path, deltas, 9.0, failed=3)
    assert ok and "3 toys with a failed fit" in text
    assert "toys: 20 of 200 at or beyond it: p = 0.1 ± 0.021, Z = 1.28" in text
    assert "Wilks, chi2(2): p = 0.01111, Z = 2.29" in text  # exp(-9/2)
    assert "for p = 0.1 (Z = 1.28) known to ±20%: about 225 toys" in text  # 20 toys beyond: p known to 21 %
    assert "| 0.01 | 9.21 | 0.0750 ± 0.0186 | 2.33 | 1.44 |" in text  # 15 of 200 toys at or above 9.21
    assert (tmp_path / "delta.png").stat().st_size > 0
    assert text == (tmp_path / "significance.txt").read_text() + f"figure: {tmp_path}/delta.png, {tmp_path}/delta.pdf\n"


def test_summary_when_the_observed_value_is_beyond_every_toy(tmp_path):
    text, ok = summarised(tmp_path, [0.5, 1.0, 2.0, 3.0], 30.0, ndf=4)
    assert ok
    assert "beyond every one of the 4 toys: p < 1/4 = 0.25, an upper bound (Z > 0.67); more toys are needed" in text
    wilks = math.exp(-15) * (1 + 15)  # chi2(4) tail at 30
    assert f"Wilks, chi2(4): p = {wilks:.4g}" in text
    # The toys needed for the Wilks estimate and for Z = 3, 4, 5, to 20 %.
    assert f"about {math.ceil((1 - wilks) / (wilks * 0.04))} toys; Z = 3, 4, 5 need about 18495, 789335, 87213870" in text
    assert "| 0.0027 | 16.25 | 0.0000 ± 0.0000 | 2.78 | - |" in text
