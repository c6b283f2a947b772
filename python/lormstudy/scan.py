"""lorm-study scan: the profile likelihood of one or two parameters on a grid.

Each task fixes the scanned parameters at one grid point and refits every other floated
parameter, from the best fit's values and, with starts > 1, from further random phases;
the lowest converged fit is the point's. The curve is

    delta(x) = -2 ln L(x) - (-2 ln L_min) = 2 (NLL(x) - NLL_min),

NLL_min the lowest of the unconstrained fit and all points. In 1-D the 68 % and 95 %
intervals are where the curve crosses 1 and 3.84; in 2-D the regions are inside the
contours at 2.30 and 5.99 (chi2 quantiles of two degrees of freedom).
"""
import math
import random
from dataclasses import dataclass

from . import fit, observed
from .config import ConfigError, derived_seed

KEYS = {"parameters", "points", "range", "starts", "minos"} | observed.DATA_KEYS
BEST = "best.json"
LEVELS = {1: (1.0, 3.84), 2: (2.30, 5.99)}  # 68 % and 95 % of chi2(1) and chi2(2)


@dataclass(frozen=True)
class ScanOptions:
    parameters: tuple
    points: tuple
    ranges: tuple
    data: observed.DataSpec
    starts: int = 1
    minos: bool = False

    def count(self):
        return math.prod(self.points)

    def grid(self, index):
        """The values of the scanned parameters at point index; the last one runs fastest."""
        out = {}
        for name, n, (lo, hi) in reversed(list(zip(self.parameters, self.points, self.ranges))):
            index, i = divmod(index, n)
            out[name] = lo + (hi - lo) * i / (n - 1)
        return {n: out[n] for n in self.parameters}


def parse_section(section, source):
    unknown = set(section) - KEYS
    if unknown:
        from .config import _unknown_keys
        raise _unknown_keys(unknown, KEYS, " in [scan]:")
    names = section.get("parameters")
    if (not isinstance(names, list) or not 1 <= len(names) <= 2 or len(set(names)) != len(names)
            or not all(isinstance(n, str) and n for n in names)):
        raise ConfigError("[scan] parameters must list one or two different parameter names")
    if "points" not in section or "range" not in section:
        raise ConfigError("[scan] needs 'points' and 'range' for each parameter")
    points = section["points"]
    if len(names) == 1 and isinstance(points, int):
        points = [points]
    if not isinstance(points, list) or len(points) != len(names):
        raise ConfigError(f"[scan] points needs one entry per parameter ({len(names)})")
    if not all(isinstance(n, int) and not isinstance(n, bool) and n >= 2 for n in points):
        raise ConfigError(f"[scan] points must be whole numbers of at least 2, not {section['points']!r}")
    is_number = lambda x: isinstance(x, (int, float)) and not isinstance(x, bool) and math.isfinite(x)
    ranges = section["range"]
    if len(names) == 1 and isinstance(ranges, list) and all(map(is_number, ranges)):
        ranges = [ranges]
    if not isinstance(ranges, list) or len(ranges) != len(names) or not all(isinstance(r, list) for r in ranges):
        raise ConfigError(f"[scan] range needs one [low, high] per parameter ({len(names)})")
    for r in ranges:
        if not isinstance(r, list) or len(r) != 2 or not all(map(is_number, r)) or not r[0] < r[1]:
            raise ConfigError(f"[scan] each range must be [low, high] with low < high, not {r!r}")
    minos = section.get("minos", False)
    if not isinstance(minos, bool):
        raise ConfigError(f"[scan] minos must be true or false, not {minos!r}")
    return ScanOptions(parameters=tuple(names), points=tuple(points),
                       ranges=tuple((float(a), float(b)) for a, b in ranges),
                       data=observed.parse_data(section, source, "scan"),
                       starts=observed.positive(section, "starts", "scan", 1), minos=minos)


def describe(config):
    model, _ = observed.new_model(config, small=True)
    observed.set_truth(model, config.options.data)
    names = fit.floated_names(config, model)
    for n, (lo, hi) in zip(config.options.parameters, config.options.ranges):
        if n not in names:
            raise ConfigError(f"[scan] {n} is not a floated parameter (floated: {', '.join(names)})")
        v = model.params[n]
        if lo < v.getMin() or hi > v.getMax():
            raise ConfigError(f"[scan] the range [{lo}, {hi}] of {n} leaves its range [{v.getMin()}, {v.getMax()}]")
    refitted = [n for n in names if n not in config.options.parameters]
    columns = list(fit.INT_COLUMNS) + ["nll", "edm"] + list(config.options.parameters) + refitted
    return {"names": names, "refitted": refitted, "columns": columns}


def fit_best(config):
    """The unconstrained fit of the data: the values every point starts from, -log(L)
    there, and with minos the MINOS errors of the scanned parameters."""
    R = fit.root()
    model, files = observed.new_model(config)
    names = fit.floated_names(config, model)
    truth = observed.set_truth(model, config.options.data)
    data, data_digest = observed.observed_data(config, config.options.data, model)
    scanned = R.RooArgSet()
    for n in config.options.parameters:
        scanned.add(model.params[n])
    options = (R.RooFit.Minos(scanned),) if config.options.minos else ()
    best = fit.fit_data(model, data, names, truth, *options)
    out = {**best, "values": observed.values(model, names), "errors": observed.errors(model, names),
           "data": data_digest}
    if config.options.minos:
        out["minos"] = {n: [float(model.params[n].getErrorLo()), float(model.params[n].getErrorHi())]
                        for n in config.options.parameters}
    return out


def prepare(study, client):
    best = observed.kept(study.store.dir, BEST, lambda: observed.run_first(client, fit_best, study.config))
    if best["status"] != 0:
        from .store import StudyError
        raise StudyError(f"the unconstrained fit of the data failed (status {best['status']}): no scan from it")
    return (best["values"],)


def _starts(model, best, refitted, seed, count):
    """The best fit's values, then count - 1 sets with the phases drawn uniformly."""
    rng = random.Random(seed)
    out = [dict(best)]
    for _ in range(count - 1):
        out.append({**best, **{n: math.pi - 2 * math.pi * rng.random() for n in refitted
                               if model.role(n) == "phase"}})
    return out


def run_task(config, index, best):
    """The profile likelihood at one grid point."""
    model, files = observed.new_model(config)
    names = fit.floated_names(config, model)
    observed.set_truth(model, config.options.data)
    data, data_digest = observed.observed_data(config, config.options.data, model)
    point = config.options.grid(index)
    refitted = [n for n in names if n not in point]
    seed = derived_seed(config.seed, "scan", index)
    fits = []
    for start in _starts(model, best, refitted, seed, config.options.starts):
        result = fit.fit_data(model, data, refitted, {**start, **point})
        fits.append((result, observed.values(model, refitted)))
    result, values = observed.best_of(fits)
    record = {"index": index, "seed": seed, **result, **point, **values}
    return {"record": record, "samples": f"{fit.samples_digest(files)} data:{data_digest}"}


def crossings(xs, deltas, level):
    """Where a 1-D curve crosses level on each side of its minimum: (low, high), None for
    a side where it stays below level to the end of the scan. On each side sqrt(delta) is
    interpolated linearly, which is exact for a parabolic minimum (a Gaussian likelihood)."""
    i0 = min(range(len(xs)), key=lambda i: deltas[i])
    root = lambda i, j: xs[i] + (xs[j] - xs[i]) * (math.sqrt(level) - math.sqrt(max(deltas[i], 0))) / (
        math.sqrt(max(deltas[j], 0)) - math.sqrt(max(deltas[i], 0)))

    def side(step):
        i = i0
        while 0 <= i + step < len(xs):
            if deltas[i + step] >= level:
                return root(i, i + step)
            i += step
        return None
    return side(-1), side(+1)


def contour_extent(options, delta, level):
    """The box around the region delta < level of a 2-D scan: crossings of level along
    the grid lines (linear interpolation), with the grid points inside; None if empty."""
    (nx, ny), ((x0, x1), (y0, y1)) = options.points, options.ranges
    x = lambda i: x0 + (x1 - x0) * i / (nx - 1)
    y = lambda j: y0 + (y1 - y0) * j / (ny - 1)
    inside = []
    for i in range(nx):
        for j in range(ny):
            d = delta.get((i, j))
            if d is None:
                continue
            if d < level:
                inside.append((x(i), y(j)))
            for di, dj in ((1, 0), (0, 1)):
                e = delta.get((i + di, j + dj))
                if e is not None and (d - level) * (e - level) < 0:
                    t = (level - d) / (e - d)
                    inside.append((x(i) + t * (x(i + di) - x(i)), y(j) + t * (y(j + dj) - y(j))))
    if not inside:
        return None
    xs, ys = [p[0] for p in inside], [p[1] for p in inside]
    return (min(xs), max(xs)), (min(ys), max(ys))


def _interval_text(name, low, high, centre, tag):
    at = lambda v, side: f"{v:.6g}" if v is not None else f"beyond the {side} end of the scan"
    errs = (f" ({low - centre:+.4g} {high - centre:+.4g})" if low is not None and high is not None else "")
    return f"  {tag}: {name} in [{at(low, 'low')}, {at(high, 'high')}]{errs}"


def _axis_title(variable):
    unit = str(variable.getUnit())
    return f"{variable.GetTitle()} [{unit}]" if unit else str(variable.GetTitle())


def _figure_1d(xs, deltas, title, out_dir):
    R = fit.root()
    graph = R.TGraph(len(xs))
    for k, (x, d) in enumerate(zip(xs, deltas)):
        graph.SetPoint(k, x, d)
    graph.SetTitle(f";{title};#Delta(-2 ln L)")
    canvas = R.TCanvas("scan", "", 800, 600)
    graph.SetMarkerStyle(20)
    graph.SetMinimum(0)
    graph.Draw("APL")
    lines = []
    for level in LEVELS[1]:
        line = R.TLine(min(xs), level, max(xs), level)
        line.SetLineStyle(2)
        line.SetLineColor(R.kRed)
        line.Draw()
        lines.append(line)
    return observed.save(canvas, out_dir, "scan")


def _figure_2d(options, delta, best, names, titles, out_dir):
    R = fit.root()
    (nx, ny), ((x0, x1), (y0, y1)) = options.points, options.ranges
    dx, dy = (x1 - x0) / (nx - 1), (y1 - y0) / (ny - 1)
    h = R.TH2D("scan2d", f";{titles[0]};{titles[1]};#Delta(-2 ln L)", nx, x0 - dx / 2, x1 + dx / 2,
               ny, y0 - dy / 2, y1 + dy / 2)
    h.SetDirectory(0)
    h.SetStats(False)
    h.SetTitle(f"contours at #Delta(-2 ln L) = {LEVELS[2][0]}, {LEVELS[2][1]}")
    for (i, j), d in delta.items():
        h.SetBinContent(i + 1, j + 1, d)
    levels = R.std.vector["double"](LEVELS[2])
    h.SetContour(len(levels), levels.data())
    canvas = R.TCanvas("scan", "", 800, 700)
    h.Draw("CONT3")
    marker = R.TMarker(best[names[0]], best[names[1]], 29)
    marker.SetMarkerSize(2)
    marker.Draw()
    return observed.save(canvas, out_dir, "scan")


def summary(study, records):
    opts = study.config.options
    best = observed.kept(study.store.dir, BEST, lambda: fit_best(study.config))
    names = list(opts.parameters)
    good = [r for r in records if r["status"] == 0 and math.isfinite(r["nll"])]
    lines = [f"Profile-likelihood scan of {', '.join(names)}: {len(records)} points, "
             f"{len(good)} converged; data: {opts.data.describe()}"]
    if len(good) < 2:
        return "\n".join(lines + ["too few converged points for a curve"]) + "\n", False
    if len(good) < len(records):
        lines.append(f"points whose fit failed (status != 0), left out: "
                     f"{', '.join(str(r['index']) for r in records if r not in good)}")
    minimum = min([best["nll"]] + [r["nll"] for r in good])
    if minimum < best["nll"] - 1e-4:
        lines.append(f"a point lies {best['nll'] - minimum:.4f} below the unconstrained fit in -log(L): "
                     f"that fit missed the global minimum; the curve is taken from the lowest point")
    model, _ = observed.new_model(study.config, small=True)
    titles = [_axis_title(model.params[n]) for n in names]
    if len(names) == 1:
        n = names[0]
        xs = [r[n] for r in good]
        deltas = [2 * (r["nll"] - minimum) for r in good]
        lines.append(f"  best fit: {n} = {best['values'][n]:.6g} ± {best['errors'][n]:.4g} (HESSE)")
        for level, tag in zip(LEVELS[1], ("68%", "95%")):
            low, high = crossings(xs, deltas, level)
            lines.append(_interval_text(n, low, high, best["values"][n], f"{tag} (delta = {level})"))
            if tag == "68%" and "minos" in best and low is not None and high is not None:
                lo, hi = best["minos"][n]
                scan_lo, scan_hi = best["values"][n] - low, high - best["values"][n]
                lines.append(f"  MINOS: {lo:+.4g} {hi:+.4g}; scan against MINOS: "
                             f"{100 * (scan_lo / -lo - 1):+.2f}% low side, {100 * (scan_hi / hi - 1):+.2f}% high side")
        paths = _figure_1d(xs, deltas, titles[0], study.store.dir)
    else:
        delta = {}
        for r in good:
            delta[divmod(r["index"], opts.points[1])] = 2 * (r["nll"] - minimum)
        for level, tag in zip(LEVELS[2], ("68%", "95%")):
            box = contour_extent(opts, delta, level)
            if box is None:
                lines.append(f"  {tag} (delta = {level}): no point inside")
                continue
            edge = any(abs(b[k] - r[k]) < 1e-9 * (r[1] - r[0]) for b, r in zip(box, opts.ranges) for k in (0, 1))
            lines.append(f"  {tag} region (delta = {level}): {names[0]} in [{box[0][0]:.6g}, {box[0][1]:.6g}], "
                         f"{names[1]} in [{box[1][0]:.6g}, {box[1][1]:.6g}]"
                         + (" (reaches the edge of the scan: widen the range)" if edge else ""))
        for n in names if "minos" in best else ():
            lo, hi = best["minos"][n]
            lines.append(f"  MINOS of {n} alone (delta = 1): {best['values'][n]:.6g} {lo:+.4g} {hi:+.4g}")
        paths = _figure_2d(opts, delta, best["values"], names, titles, study.store.dir)
    text = "\n".join(lines) + "\n"
    with open(study.store.path("scan.txt"), "w") as f:
        f.write(text)
    return text + f"figure: {', '.join(paths)}\n", True
