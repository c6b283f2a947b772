"""lorm-study scan: the config and the grid checked, and the intervals read off a curve
and a contour."""
import math
import re

import pytest

from lormstudy import config as cfg
from lormstudy import scan
from conftest import small


def table(**section):
    base = {"parameters": ["mKst"], "points": 5, "range": [0.88, 0.90], "data_seed": 2}
    t = small("scan", section={**base, **section})
    t["scan"].pop("count")  # the grid gives the number of tasks
    return t


@pytest.mark.parametrize("section, message", [
    ({"parameters": []}, "one or two different parameter names"),
    ({"parameters": ["mKst", "mKst"]}, "one or two different parameter names"),
    ({"parameters": ["mKst", "wKst", "rhoKst"]}, "one or two different parameter names"),
    ({"points": 1}, "at least 2"),
    ({"points": [5, 5]}, "points needs one entry per parameter (1)"),
    ({"range": [0.9, 0.88]}, "low < high"),
    ({"parameters": ["mKst", "wKst"], "points": [3, 3]}, "range needs one [low, high] per parameter (2)"),
    ({"parameters": ["mKst", "wKst"], "points": [3, 3], "range": [[0.88, 0.9]]}, "range needs one [low, high] per"),
    ({"minos": "yes"}, "minos must be true or false"),
    ({"pionts": 5}, "pionts (did you mean 'points'?)"),
])
def test_bad_sections_are_refused_with_the_reason(section, message):
    with pytest.raises(cfg.ConfigError, match=re.escape(message)):
        cfg.parse(table(**section), "scan")


@pytest.mark.parametrize("section, message", [
    ({"parameters": ["ma2"]}, "ma2 is not a floated parameter"),
    ({"range": [0.7, 0.9]}, "the range [0.7, 0.9] of mKst leaves its range [0.8, 1.0]"),
])
def test_parameters_and_ranges_are_checked_against_the_model(section, message):
    with pytest.raises(cfg.ConfigError, match=re.escape(message)):
        scan.describe(cfg.parse(table(**section), "scan"))


def test_the_grid_has_both_ends_and_the_last_parameter_runs_fastest():
    c = cfg.parse(table(parameters=["mKst", "wKst"], points=[3, 4], range=[[0.88, 0.90], [0.03, 0.06]]), "scan")
    assert c.count == 12
    points = [c.options.grid(i) for i in range(12)]
    assert points[0] == {"mKst": 0.88, "wKst": 0.03} and points[11] == {"mKst": 0.90, "wKst": 0.06}
    assert [p["wKst"] for p in points[:4]] == pytest.approx([0.03, 0.04, 0.05, 0.06])
    assert points[4]["mKst"] == pytest.approx(0.89) and points[4]["wKst"] == 0.03


@pytest.mark.parametrize("curve, level, expected", [
    (lambda x: ((x - 0.3) / 0.5) ** 2, 1.0, (-0.2, 0.8)),             # parabola: exact on a coarse grid
    (lambda x: ((x - 0.3) / 0.5) ** 2, 3.84, (0.3 - 0.5 * 3.84 ** 0.5, 0.3 + 0.5 * 3.84 ** 0.5)),
    (lambda x: (x / 0.4) ** 2 if x < 0 else (x / 0.8) ** 2, 1.0, (-0.4, 0.8)),  # asymmetric
    (lambda x: ((x - 1.6) / 0.5) ** 2, 1.0, (1.1, None)),              # stays below 1 to the end
])
def test_crossings_of_a_curve(curve, level, expected):
    xs = [-2 + 0.35 * i for i in range(12)]  # -2 ... 1.85
    low, high = scan.crossings(xs, [curve(x) for x in xs], level)
    assert low == pytest.approx(expected[0], abs=1e-9)
    assert high == (None if expected[1] is None else pytest.approx(expected[1], abs=1e-9))


def test_the_box_around_a_contour():
    c = cfg.parse(table(parameters=["mKst", "wKst"], points=[41, 41], range=[[-2.0, 2.0], [-1.0, 1.0]]), "scan")
    # Uncorrelated Gaussian, sigma 0.5 and 0.25: the region delta < 2.30 spans sqrt(2.30) sigma.
    delta = {(i, j): (x / 0.5) ** 2 + (y / 0.25) ** 2
             for i in range(41) for j in range(41)
             for x, y in [(-2 + 0.1 * i, -1 + 0.05 * j)]}
    (x0, x1), (y0, y1) = scan.contour_extent(c.options, delta, 2.30)
    r = math.sqrt(2.30)
    assert (x0, x1) == pytest.approx((-0.5 * r, 0.5 * r), abs=2e-3)
    assert (y0, y1) == pytest.approx((-0.25 * r, 0.25 * r), abs=1e-3)
    assert scan.contour_extent(c.options, delta, -1) is None
