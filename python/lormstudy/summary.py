"""The end of a study: the pull table and plots of toys (through LormPullStudy), the
table of distinct minima of starts."""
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


def pulls(records, names, out_dir, titles=None):
    """Pull table (printed and pulls.txt) and pull plots (pulls.png) of toy records: of each
    name with the columns name, name_err and name_true (parameters and fit fractions)."""
    R = fit.root()
    study = R.LormPullStudy()
    for n, title in (titles or {}).items():  # the plots name parameters by their physics titles
        study.setTitle(n, title)
    for r in records:
        if not converged(r):
            study.addFailed()
            continue
        for n in names:
            study.setTrue(n, r[n + "_true"])
            if math.isfinite(r[n + "_err"]):  # a fraction without errors has no pull
                study.add(n, r[n], r[n + "_err"])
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


def minima_table(records, names, tolerance=MINIMUM_TOLERANCE):
    groups = minima(records, tolerance)
    n_failed = sum(r["status"] != 0 for r in records)
    stuck = sorted((r for r in records if r["status"] == 0 and at_limit(r)), key=lambda r: (r["nll"], r["index"]))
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
