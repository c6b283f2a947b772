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


def pull_study(records, names, titles=None):
    """A LormPullStudy of the converged toy records, of each name with the columns name,
    name_err and name_true (parameters and fit fractions); titles (by name, in physics
    notation) name them in the plots and tables."""
    study = fit.root().LormPullStudy()
    for n, title in (titles or {}).items():
        study.setTitle(n, title)
    for r in records:
        if not converged(r):
            study.addFailed()
            continue
        for n in names:
            study.setTrue(n, r[n + "_true"])
            if math.isfinite(r[n + "_err"]):  # a fraction without errors has no pull
                study.add(n, r[n], r[n + "_err"])
    return study


def pulls(records, names, out_dir, titles=None):
    """Pull table (printed and pulls.txt) and pull plots (pulls.png) of toy records."""
    study = pull_study(records, names, titles)
    table, png = os.path.join(out_dir, "pulls.txt"), os.path.join(out_dir, "pulls.png")
    n_good = sum(map(converged, records))
    if n_good == 0:
        return f"no converged toy fit among {len(records)}; no pull table\n", False
    ok = bool(study.writeTable(table)) and bool(study.drawPulls(png))
    return f"Pulls of {n_good} toys ({table}, {png}):\n{study.table()}", ok


def limit_lines(kind, records, limits):
    """Which parameters ended at a limit of their range, in how many of the fits that
    count (converged toys, converged starts); nothing when none did."""
    counted = [r for r in records if not failed(kind, r)]
    hits = {n: sum(fit.at_limit_of(r[n], *limits[n]) for r in counted) for n in limits}
    hits = {n: k for n, k in hits.items() if k}
    if not hits:
        return []
    n_fits = sum(map(at_limit, counted))
    unit = lambda k: f"{k} {kind[:-1] if k == 1 else kind}"
    return [f"{unit(n_fits)} of {len(counted)} ended with a parameter within {fit.LIMIT_DISTANCE} of a limit of its "
            f"range (column atlimit): " + ", ".join(f"{n} in {unit(k)}" for n, k in hits.items())]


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
        text = str(pull_study(records, names, meta.get("titles")).table(fmt))
    else:
        text = minima_paper_table(records, names, fmt, tolerance, meta.get("titles"))
    path = os.path.join(out_dir, ("pulls" if kind == "toys" else "minima") + TABLE_FORMATS[fmt])
    with open(path, "w") as f:
        f.write(text)
    return f"{fmt} table: {path}\n"


def minima_paper_table(records, names, fmt, tolerance=MINIMUM_TOLERANCE, titles=None):
    """The distinct minima of starts (as minima_table) as a LaTeX or Markdown table: per
    minimum its -log(L) above the best, the starts reaching it and the fitted values with
    errors of its first start."""
    R = fit.root()
    T = R.LormTables
    f = T.Format.kLatex if fmt == "latex" else T.Format.kMarkdown
    title = titles or {}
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
