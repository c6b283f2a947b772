"""The end of a study: the pull table and plots of toys (through LormPullStudy), the
table of distinct minima of starts, and either as a LaTeX or Markdown table for a paper."""
import json
import math
import os

from . import fit

MINIMUM_TOLERANCE = 0.01  # fits within this much -log(L) of each other reach one minimum


def converged(record):
    """A fit that counts: converged, with a usable covariance matrix (as the demo toy
    study counts them)."""
    return record["status"] == 0 and record["covqual"] >= 2


def failed(kind, record):
    return not converged(record) if kind == "toys" else record["status"] != 0


def titles():
    """The parameters' titles in physics notation, by name: the plots and tables use them."""
    parameters = fit.root().DalitzParameters()  # alive while its variables are read
    return {v.GetName(): v.GetTitle() for v in parameters.floated()}


def pull_study(records, names):
    """A LormPullStudy of the converged toy records."""
    study = fit.root().LormPullStudy()
    for name, title in titles().items():
        study.setTitle(name, title)
    for r in records:
        if not converged(r):
            study.addFailed()
            continue
        for n in names:
            study.setTrue(n, r[n + "_true"])
            study.add(n, r[n], r[n + "_err"])
    return study


def pulls(records, names, out_dir):
    """Pull table (printed and pulls.txt) and pull plots (pulls.png) of toy records."""
    study = pull_study(records, names)
    table, png = os.path.join(out_dir, "pulls.txt"), os.path.join(out_dir, "pulls.png")
    n_good = sum(map(converged, records))
    if n_good == 0:
        return f"no converged toy fit among {len(records)}; no pull table\n", False
    ok = bool(study.writeTable(table)) and bool(study.drawPulls(png))
    n_limit = sum(converged(r) and at_limit(r) for r in records)
    flag = (f"{n_limit} of them ended with a parameter at a limit of its range (column atlimit of the records)\n"
            if n_limit else "")
    return f"Pulls of {n_good} toys ({table}, {png}):\n{flag}{study.table()}", ok


def at_limit(record):
    """A fit that ended with a floated parameter at a limit of its range: it found no
    minimum there, so it is not counted as one."""
    return record.get("atlimit", 0) > 0


def minima(records, tolerance=MINIMUM_TOLERANCE):
    """Distinct minima of converged starts with no parameter at a limit, lowest first: lists
    of records, each within tolerance of the lowest -log(L) of its group."""
    good = sorted((r for r in records if r["status"] == 0 and math.isfinite(r["nll"]) and not at_limit(r)),
                  key=lambda r: (r["nll"], r["index"]))
    groups = []
    for r in good:
        if groups and r["nll"] - groups[-1][0]["nll"] <= tolerance:
            groups[-1].append(r)
        else:
            groups.append([r])
    return groups


def stuck_starts(records):
    """Converged starts that ended with a parameter at a limit, lowest -log(L) first."""
    return sorted((r for r in records if r["status"] == 0 and at_limit(r)), key=lambda r: (r["nll"], r["index"]))


def minima_table(records, names, tolerance=MINIMUM_TOLERANCE):
    groups = minima(records, tolerance)
    n_failed = sum(r["status"] != 0 for r in records)
    stuck = stuck_starts(records)
    if not groups:
        return f"no converged start among {len(records)} with every parameter inside its range\n"
    best = groups[0][0]["nll"]
    head = f"{'minimum':>7s} {'dNLL':>12s} {'starts':>6s} {'first':>5s}" + "".join(f" {n:>10s}" for n in names)
    row = lambda label, r, count: (f"{label:>7s} {r['nll'] - best:12.4f} {count:>6} {r['index']:5d}"
                                   + "".join(f" {r[n]:10.5g}" for n in names))
    lines = [head] + [row(str(k), g[0], len(g)) for k, g in enumerate(groups)]
    lines += [row("LIMIT", r, "-") for r in stuck]
    lines.append(f"{len(groups[0])} of {len(records)} starts reached the best minimum, -log(L) = {best:.4f} "
                 f"(within {tolerance}); {len(groups)} distinct minima; {n_failed} fits failed")
    if stuck:
        lines.append(f"{len(stuck)} converged fits (rows LIMIT) ended with a parameter within {fit.LIMIT_DISTANCE} "
                     f"of a limit of its range: no minimum there, not counted as minima")
    return "\n".join(lines) + "\n"


TABLE_FORMATS = {"latex": ".tex", "markdown": ".md"}


def paper_table(out_dir, fmt, tolerance=MINIMUM_TOLERANCE):
    """The summary of the finished study in out_dir as a table for a paper, in fmt (latex or
    markdown), written beside the text summary (pulls.tex, minima.md, ...); returns a line
    that names the file. Numbers are rounded to their errors by the rounding of the tables
    of libLormTools (LormTables), called here through PyROOT."""
    from .store import CSV, META, StudyError, read_csv
    with open(os.path.join(out_dir, META)) as f:
        meta = json.load(f)
    columns, kind = meta["columns"], meta["kind"]
    records = read_csv(os.path.join(out_dir, CSV), columns)
    if len(records) < meta["config"]["count"]:
        raise StudyError(f"{out_dir}: {len(records)} of {meta['config']['count']} tasks recorded; "
                         f"the table waits for the whole study")
    names = [c for c in columns if c + "_err" in columns]
    if kind == "toys":
        text = str(pull_study(records, names).table(fmt))
    else:
        text = minima_paper_table(records, names, fmt, tolerance)
    path = os.path.join(out_dir, ("pulls" if kind == "toys" else "minima") + TABLE_FORMATS[fmt])
    with open(path, "w") as f:
        f.write(text)
    return f"{fmt} table: {path}\n"


def minima_paper_table(records, names, fmt, tolerance=MINIMUM_TOLERANCE):
    """The distinct minima of starts (as minima_table) as a LaTeX or Markdown table: per
    minimum its -log(L) above the best, the starts reaching it and the fitted values with
    errors of its first start."""
    R = fit.root()
    T = R.LormTables
    f = T.Format.kLatex if fmt == "latex" else T.Format.kMarkdown
    title = titles()
    t = T.Table(f, "Distinct minima of the fits from random starting values")
    for h in ("minimum", "#Delta(-ln L)", "starts", "first start"):
        t.header(T.title(h, f))
    for n in names:
        t.header(T.title(title.get(n, n), f))
    groups = minima(records, tolerance)
    stuck = stuck_starts(records)
    best = groups[0][0]["nll"] if groups else math.nan

    def row(label, r, count):
        t.cell(T.text(label, f)).cell(T.fixed(r["nll"] - best, 3, f)).cell(T.text(count, f))
        t.cell(T.number(r["index"], 10, f))
        for n in names:
            t.cell(T.valueWithError(r[n], r[n + "_err"], f))
        t.endRow()

    for k, g in enumerate(groups):
        row(str(k), g[0], str(len(g)))
    for r in stuck:
        row("at a limit", r, "-")
    n_failed = sum(r["status"] != 0 for r in records)
    t.note(f"{len(records)} starts; minima within {tolerance} in -ln L of each other are one; {n_failed} fits failed.")
    if stuck:
        t.note(f"{len(stuck)} converged fits ended within {fit.LIMIT_DISTANCE} of a limit of a parameter's range: "
               f"no minimum there, not counted as minima.")
    if not groups:
        t.note("No converged start with every parameter inside its range.")
    return str(t.render())
