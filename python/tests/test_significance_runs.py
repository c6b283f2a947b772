"""lorm-study significance as a user runs it: the example of the docs on 1 and 3 workers
with the same records, and a stopped study resumed."""
import os
import re
import shutil

from lormstudy import config as cfg
from lormstudy.runner import Study
from conftest import lorm_study, read

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "studies.md")


def test_the_docs_example_gives_the_same_records_on_1_and_3_workers_and_resumes(tmp_path, launcher):
    docs = open(DOCS).read()
    section = docs[docs.index("## Significance from toys"):docs.index("## Likelihood scans")]
    (tmp_path / "sig.toml").write_text(re.search(r"```toml\n(.*?)```", section, re.S).group(1))
    command = re.search(r"^    lorm-study (significance sig\.toml .*)$", section, re.M).group(1).split()
    p = lorm_study(*command, cwd=tmp_path)
    assert "Significance of a2(1320)+ from 4 toys" in p.stdout and "Wilks, chi2(2)" in p.stdout
    out = tmp_path / "sig_significance"
    lines = read(out / "results.csv").decode().splitlines()
    assert len(lines) == 5 and all(float(r.split(",")[8]) > -1e-3 for r in lines[1:])  # delta >= 0

    lorm_study("significance", "sig.toml", "--workers", "1", "--output", "w1", cwd=tmp_path)
    for name in ("results.csv", "significance.txt", "observed.json"):
        assert read(out / name) == read(tmp_path / "w1" / name), name

    # A study stopped after two toys (its records and the observed fit kept) goes on with
    # the missing ones only and ends with the same files.
    part = tmp_path / "part"
    part.mkdir()
    for name in ("study.json", "observed.json"):
        shutil.copy(out / name, part / name)
    (part / "results.csv").write_text("\n".join(lines[:3]) + "\n")
    study = Study(cfg.load(str(tmp_path / "sig.toml"), "significance"), part, resume=True)
    assert study.todo() == [2, 3]
    study.run_serial()
    study.finish()
    for name in ("results.csv", "significance.txt"):
        assert read(part / name) == read(out / name), name
