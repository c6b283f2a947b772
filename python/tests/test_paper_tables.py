"""lorm-study --table: the summary of a finished study as a LaTeX or Markdown table, with the
numbers rounded by the rounding of libLormTools; the LaTeX compiles where pdflatex is."""
import json
import os
import shutil
import subprocess

import pytest

from lormstudy import cli, fit, store, summary
from lormstudy.store import StudyError
from conftest import serial_run, small, write_config

FLOATED = ["rhoKst", "phiKst", "rhoa2", "phia2"]


def compile_latex(tmp_path, body):
    """pdflatex on a document of the table; skipped where pdflatex is not installed."""
    if not shutil.which("pdflatex"):
        pytest.skip("pdflatex is not installed here (Debian: apt-get install texlive-latex-base)")
    (tmp_path / "doc.tex").write_text("\\documentclass{article}\n\\begin{document}\n" + body + "\\end{document}\n")
    p = subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "doc.tex"], cwd=tmp_path,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stdout
    assert "Missing character" not in (tmp_path / "doc.log").read_text()


def test_toy_pulls_as_latex_from_the_command(tmp_path, capsys):
    table = small("toys", count=3, floated=FLOATED)
    conf = write_config(tmp_path / "toys.json", table)
    out = tmp_path / "toys"
    # The toys in a plain loop; the command then finds the study complete (no cluster to
    # start) and writes its summary with the table.
    serial_run(table, "toys", out)
    assert cli.main(["toys", conf, "--output", str(out), "--resume", "--table", "latex"]) == 0
    assert f"latex table: {out / 'pulls.tex'}" in capsys.readouterr().out
    tex = (out / "pulls.tex").read_text()
    T = fit.root().LormTables
    # The rows are those of the study's pull table, in the parameters' physics titles,
    # rounded by the one rule of the C++ tables.
    rows = [line.split() for line in (out / "pulls.txt").read_text().splitlines() if not line.startswith("#")]
    # The parameters, then the fit fraction of every component.
    assert [r[0] for r in rows[:len(FLOATED)]] == FLOATED
    assert len(rows) > len(FLOATED) and all(r[0].startswith("frac_") for r in rows[len(FLOATED):])
    for name, toys, true, mean, _, mean_err, width, _, width_err in rows:
        for value, error in ((mean, mean_err), (width, width_err)):
            cell = str(T.valueWithError(float(value), float(error), T.Format.kLatex))
            assert cell in tex, (name, cell, tex)
    assert "$\\rho$(K*(892))" in tex and "$\\phi$(a$_{2}$(1320))" in tex, tex
    compile_latex(tmp_path, tex)


def test_minima_as_markdown_rounded_like_the_cpp_tables(tmp_path):
    table = small("starts", count=3, floated=FLOATED)
    serial_run(table, "starts", tmp_path / "starts")
    line = summary.paper_table(str(tmp_path / "starts"), "markdown")
    md = (tmp_path / "starts" / "minima.md").read_text()
    assert line.strip().endswith("minima.md") and md.startswith("**Distinct minima")
    rows = [r for r in md.splitlines() if r.startswith("| 0 ")]
    assert len(rows) == 1, md
    columns = json.loads((tmp_path / "starts" / "study.json").read_text())["columns"]
    records = store.read_csv(str(tmp_path / "starts" / "results.csv"), columns)
    best = summary.minima(records)[0][0]
    T = fit.root().LormTables
    for n in FLOATED:
        assert str(T.valueWithError(best[n], best[n + "_err"], T.Format.kMarkdown)) in rows[0], (n, rows[0])
    compile_latex(tmp_path, summary.minima_paper_table(records, FLOATED, "latex"))


def test_refused_before_the_study_is_complete(tmp_path):
    table = small("starts", count=3, floated=FLOATED)
    serial_run(table, "starts", tmp_path / "starts")
    csv = tmp_path / "starts" / "results.csv"
    lines = csv.read_text().splitlines(keepends=True)
    csv.write_text("".join(lines[:-1]))
    with pytest.raises(StudyError, match="2 of 3 tasks recorded"):
        summary.paper_table(str(tmp_path / "starts"), "latex")
    assert not os.path.exists(tmp_path / "starts" / "minima.tex")
