"""lorm-study scan on real fits: the example of the docs against MINOS and a plain loop,
and a coarse two-parameter scan."""
import os
import re
import tomllib

from conftest import lorm_study, read, serial_run
from test_scan import table

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "studies.md")


def test_the_docs_example_runs_and_agrees_with_minos_and_a_plain_loop(tmp_path, launcher):
    docs = open(DOCS).read()
    section = docs[docs.index("## Likelihood scans"):]
    text = re.search(r"```toml\n(.*?)```", section, re.S).group(1)
    (tmp_path / "scan.toml").write_text(text)
    command = re.search(r"^    lorm-study (scan scan\.toml .*)$", section, re.M).group(1).split()
    p = lorm_study(*command, cwd=tmp_path)
    assert "Profile-likelihood scan of mKst: 7 points, 7 converged" in p.stdout
    # The 68 % interval of the curve is MINOS's within 5 % of the error on both sides.
    sides = re.search(r"scan against MINOS: ([-+0-9.]+)% low side, ([-+0-9.]+)% high side", p.stdout)
    assert sides and all(abs(float(s)) < 5 for s in sides.groups()), p.stdout
    best = float(re.search(r"best fit: mKst = ([0-9.]+)", p.stdout).group(1))
    low, high = map(float, re.search(r"95% \(delta = 3\.84\): mKst in \[([0-9.]+), ([0-9.]+)\]", p.stdout).groups())
    assert 0.880 < low < best < high < 0.904
    out = tmp_path / "scan_scan"
    assert (out / "scan.png").stat().st_size > 0

    serial_run(tomllib.loads(text), "scan", tmp_path / "serial")
    for name in ("results.csv", "scan.txt", "best.json"):
        assert read(out / name) == read(tmp_path / "serial" / name), name


def test_a_two_parameter_scan_draws_both_contours(tmp_path):
    t = table(parameters=["rhoa2", "phia2"], points=[3, 3], range=[[0.3, 1.5], [-1.6, 0.0]], data_seed=3, minos=True)
    t["floated"] = ["rhoKst", "phiKst", "rhoa2", "phia2", "rhoNR", "phiNR"]
    text, ok = serial_run(t, "scan", tmp_path / "s2")
    assert ok and "9 points, 9 converged" in text
    assert re.search(r"68% region \(delta = 2\.3\): rhoa2 in \[[0-9.]+, [0-9.]+\], phia2 in", text), text
    assert re.search(r"95% region \(delta = 5\.99\).*reaches the edge of the scan", text), text
    assert re.search(r"MINOS of phia2 alone \(delta = 1\): -?[0-9.]+ -[0-9.]+ \+[0-9.]+", text), text
    assert (tmp_path / "s2" / "scan.pdf").stat().st_size > 0
