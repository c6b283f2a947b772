"""The same config gives the same files bit for bit with 1 and 3 workers and in a plain
loop; the workers' normalisation sample is the one lorm-phsp writes."""
import hashlib
import json
import math
import os
import subprocess

import pytest

from lormstudy import config as cfg
from lormstudy import fit, store
from conftest import lorm_study, read, serial_run, small, write_config

FLOATED = ["rhoKst", "phiKst", "rhoa2", "phia2", "rhoNR", "phiNR"]


def test_toys_do_not_depend_on_the_number_of_workers(tmp_path, launcher):
    table = small("toys", count=6, floated=FLOATED, flat_events=2000)
    conf = write_config(tmp_path / "toys.json", table)
    outs = {}
    for n in (1, 3):
        outs[n] = tmp_path / f"w{n}"
        p = lorm_study("toys", conf, "--workers", n, "--output", outs[n])
        assert "Pulls of 6 toys" in p.stdout and "6/6 done" in p.stderr
    serial_run(table, "toys", tmp_path / "serial")
    for name in ("results.csv", "pulls.txt", "study.json"):
        assert read(outs[1] / name) == read(outs[3] / name) == read(tmp_path / "serial" / name), name

    columns = json.loads(read(outs[3] / "study.json"))["columns"]
    records = store.read_csv(str(outs[3] / "results.csv"), columns)
    assert [r["index"] for r in records] == list(range(6))
    assert len({r["seed"] for r in records}) == 6
    fractions = ["frac_K_892", "frac_a0_980", "frac_a2_1320", "frac_non_resonant"]
    assert [c for c in columns if c.startswith("frac_")] == [f + s for f in fractions for s in ("", "_err", "_true")]
    for r in records:
        assert r["status"] == 0 and r["covqual"] >= 2 and math.isfinite(r["nll"])
        assert 0 < r["frac_a0_980"] < 1 and 0 < r["frac_a0_980_err"] < 0.2 and r["rhoKst_true"] == 0.33
        # every toy is generated from the same model: one true fraction, the a0's the largest
        assert r["frac_a0_980_true"] == records[0]["frac_a0_980_true"] > r["frac_K_892_true"]
    assert len({r["frac_K_892"] for r in records}) == 6
    assert "mKst" not in columns  # fixed at its true value when not floated

    # The TTree holds the CSV's records, in task order, exactly.
    R = fit.root()
    f = R.TFile.Open(str(outs[3] / "results.root"))
    tree = f.Get("toys")
    assert tree.GetEntries() == 6
    for i, r in enumerate(records):
        tree.GetEntry(i)
        assert [getattr(tree, c) for c in columns] == [r[c] for c in columns]
    f.Close()
    assert os.path.getsize(outs[3] / "pulls.png") > 0


@pytest.mark.parametrize("phsp, points", [({"kind": "random", "events": 20000}, "random"),
                                           ({"kind": "sobol", "events": 4096}, "sobol"),
                                           ({"kind": "grid", "events": 4096}, "grid")])
def test_the_normalisation_sample_is_the_one_of_lorm_phsp(tmp_path, phsp, points):
    table = small("toys", phsp=phsp)
    del table["phsp_events"]
    conf = cfg.parse(table, "toys")
    files = fit.samples(conf)
    seed = cfg.derived_seed(conf.seed, "phsp")
    out = tmp_path / "phsp.dat"
    subprocess.run(["lorm-phsp", "-n", str(phsp["events"]), "--points", points, "--seed", str(seed), "-o", str(out),
                    "-q"], check=True)
    assert hashlib.sha256(read(out)).hexdigest() == files["phsp"][1]


def test_starts_do_not_depend_on_the_number_of_workers(tmp_path):
    from lormstudy.runner import Study, local_cluster
    from distributed import Client

    table = small("starts", count=6, section={"magnitudes": [0.2, 2.0]})
    study = Study(cfg.parse(table, "starts"), tmp_path / "w3")
    with local_cluster(3) as cluster, Client(cluster) as client:
        study.run_on(client)
    text, ok = study.finish()
    assert ok and "distinct minima" in text
    ref_text, _ = serial_run(table, "starts", tmp_path / "serial")
    assert text == ref_text
    for name in ("results.csv", "minima.txt"):
        assert read(tmp_path / "w3" / name) == read(tmp_path / "serial" / name), name

    records = study.store.sorted()
    assert len({r["nll"] for r in records if r["status"] == 0}) > 1  # the starts really differ
    for r in records:
        assert -math.pi < r["phiKst_start"] <= math.pi and 0.2 <= r["rhoKst_start"] <= 2.0
        assert r["mKst_start"] == 0.89167


def test_the_quick_study_of_the_docs_runs_as_documented(tmp_path, launcher):
    import re
    docs = open(os.path.join(os.path.dirname(__file__), "..", "..", "docs", "studies.md")).read()
    (tmp_path / "quick.toml").write_text(re.search(r"```toml\n(.*?)```", docs, re.S).group(1))
    command = re.search(r"^    lorm-study (toys quick\.toml .*)$", docs, re.M).group(1).split()
    p = lorm_study(*command, cwd=tmp_path)
    assert "Pulls of 4 toys" in p.stdout
    for name in ("results.csv", "results.root", "study.json", "pulls.txt", "pulls.png"):
        assert (tmp_path / "quick_toys" / name).stat().st_size > 0, name
