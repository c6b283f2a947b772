"""lorm-study significance: the significance of one component from toys generated without it.

The null model is the full model with the component removed: its magnitude fixed at 0,
its phase fixed, and its own floated shape parameters (mass, width, couplings used by no
other component) fixed, since they are not defined without it. The observed data are fitted
with the full model (the alternative) and with the null; their difference

    delta = -2 ln L_null - (-2 ln L_alt) = 2 (NLL_null - NLL_alt)

is the test statistic. Each task generates one toy from the null model, at the null's fit
to the observed data (generate = "null-fit") or at the configured true values with the
component removed (generate = "truth"), and fits it with both models. The p-value is the
fraction of toys whose delta reaches the observed one. Wilks' theorem says delta follows
chi2(k), k the parameters removed, when every removed parameter is defined under the null;
a floating mass or width of the component breaks that, and the toys measure by how much.
"""
import math
import os
from dataclasses import dataclass

from . import fit, observed
from .config import ConfigError, derived_seed

KEYS = {"component", "count", "generate", "starts"} | observed.DATA_KEYS
GENERATE = ("null-fit", "truth")
OBSERVED = "observed.json"
RELATIVE_ERROR = 0.2   # the precision of p the "toys needed" line is for


@dataclass(frozen=True)
class SignificanceOptions:
    component: str
    toys: int
    data: observed.DataSpec
    generate: str = "null-fit"
    starts: int = 3      # starting phases of the component in each fit of the full model

    def count(self):
        return self.toys


def parse_section(section, source):
    unknown = set(section) - KEYS
    if unknown:
        from .config import _unknown_keys
        raise _unknown_keys(unknown, KEYS, " in [significance]:")
    component = section.get("component")
    if not isinstance(component, str) or not component:
        raise ConfigError("[significance] needs 'component', the magnitude parameter or the title of the "
                          "component to test")
    if "count" not in section:
        raise ConfigError("[significance] needs 'count', the number of toys")
    generate = section.get("generate", "null-fit")
    if generate not in GENERATE:
        raise ConfigError(f"[significance] generate must be one of {', '.join(GENERATE)}, not {generate!r}")
    return SignificanceOptions(component=component, toys=observed.positive(section, "count", "significance", 0),
                               data=observed.parse_data(section, source, "significance"), generate=generate,
                               starts=observed.positive(section, "starts", "significance", 3))


_declared = False


def _component(model, wanted):
    """The component named by its magnitude parameter, its registered name or title, or
    the component attribute its magnitude carries: (title, magnitude, phase, own shape
    parameters)."""
    global _declared
    R = fit.root()
    if not _declared:  # the registry of the PDF, as the analysis tools read it
        _declared = bool(R.gInterpreter.Declare('#include "LormPairSums.h"'))
    components = list(R.LormPairSums.components(model.pdf))
    users = {}
    for c in components:
        for s in c.shape:
            users[str(s)] = users.get(str(s), 0) + 1
    for c in components:
        rho = str(c.rho)
        attribute = str(model.params[rho].getStringAttribute("component") or "") if rho in model.params else ""
        if wanted in (rho, str(c.name), str(c.title), attribute):
            shape = [str(s) for s in c.shape if users[str(s)] == 1]
            return str(c.title), rho, str(c.phi), shape
    known = ", ".join(f"{c.rho} ({c.title})" for c in components)
    raise ConfigError(f"[significance] component {wanted!r} is none of the model's: {known}")


def describe(config):
    """The parameters of both models and the record columns; checks the config against
    the model."""
    model, _ = observed.new_model(config, small=True)
    observed.set_truth(model, config.options.data)
    return _parts(config, model)


def _parts(config, model):
    names = fit.floated_names(config, model)
    title, rho, phi, shape = _component(model, config.options.component)
    if rho not in names or phi not in names:
        raise ConfigError(f"[significance] the magnitude and phase of {title} ({rho}, {phi}) must float: "
                          f"a fixed coupling, such as the reference, cannot be tested")
    removed = [rho, phi] + [n for n in shape if n in names]
    null = [n for n in names if n not in removed]
    columns = list(fit.INT_COLUMNS) + ["nll", "edm", "nll_null", "delta"] + removed
    return {"names": names, "null": null, "removed": removed, "title": title, "rho": rho, "phi": phi,
            "columns": columns}


def _fit_both(model, data, description, start, alt_start, starts):
    """The null fit from start, and the best of the alternative's fits from start with the
    removed parameters at alt_start and the component's phase at `starts` points of the
    circle. Returns (null fit, the parameters after it, best alternative fit, its values
    of the removed parameters)."""
    d = description
    null = fit.fit_data(model, data, d["null"], {**start, d["rho"]: 0.0})
    null_values = observed.values(model, model.params)
    alternatives = []
    for phase in observed.phase_starts(alt_start[d["phi"]], starts):
        result = fit.fit_data(model, data, d["names"], {**start, **alt_start, d["phi"]: phase})
        alternatives.append((result, observed.values(model, d["removed"])))
    best, removed = observed.best_of(alternatives)
    return null, null_values, best, removed


def _away_from_zero(start, rho):
    """A phase has no meaning at magnitude 0: the fits with the component start away from it."""
    return {**start, rho: start[rho] if start[rho] > 1e-6 else 1.0}


def fit_observed(config):
    """Both fits of the observed data: Delta, and the values the toys start from."""
    model, files = observed.new_model(config)
    d = _parts(config, model)
    truth = observed.set_truth(model, config.options.data)
    data, data_digest = observed.observed_data(config, config.options.data, model)
    alt_start = _away_from_zero({n: truth[n] for n in d["removed"]}, d["rho"])
    null, null_values, best, removed = _fit_both(model, data, d, truth, alt_start, config.options.starts)
    if config.options.generate == "truth":
        null_values = {**truth, d["rho"]: 0.0}
    return {"nll": best["nll"], "nll_null": null["nll"], "delta": 2 * (null["nll"] - best["nll"]),
            "status": best["status"], "status_null": null["status"],
            "alternative": _away_from_zero(removed, d["rho"]),
            "generate": null_values, "data": data_digest, "samples": fit.samples_digest(files)}


def prepare(study, client):
    result = observed.kept(study.store.dir, OBSERVED, lambda: observed.run_first(client, fit_observed, study.config))
    if result["status"] != 0 or result["status_null"] != 0:
        from .store import StudyError
        raise StudyError(f"the fit of the observed data failed (status {result['status']} with the component, "
                         f"{result['status_null']} without): no significance from it")
    return result["generate"], result["alternative"]


def run_task(config, index, generate, alt_start):
    """One toy of the null model, fitted with and without the component."""
    model, files = observed.new_model(config)
    d = _parts(config, model)
    seed = derived_seed(config.seed, "significance", index)
    path = fit.workdir() / f"significance_{index}.dat"
    observed.generate(model, generate, config.events, seed, path)
    data = observed.read_data(model, path)
    os.unlink(path)
    null, _, best, removed = _fit_both(model, data, d, generate, alt_start, config.options.starts)
    status = null["status"] if null["status"] != 0 else best["status"]
    record = {"index": index, "seed": seed, "status": status, "covqual": min(null["covqual"], best["covqual"]),
              "atlimit": best["atlimit"], "nll": best["nll"], "edm": best["edm"], "nll_null": null["nll"],
              "delta": 2 * (null["nll"] - best["nll"]), **removed}
    return {"record": record, "samples": fit.samples_digest(files)}


def z_of(p):
    """One-sided Z of a p-value: the point of a standard normal with p above it."""
    R = fit.root()
    return math.inf if p <= 0 else (-math.inf if p >= 1 else float(R.Math.normal_quantile_c(p, 1.0)))


def toys_needed(p):
    """Toys for a p-value known to RELATIVE_ERROR: the binomial error sqrt(p (1-p) / N)."""
    return math.ceil((1 - p) / (p * RELATIVE_ERROR ** 2))


def p_value(deltas, observed_delta):
    """Fraction of toys at or beyond the observed delta, its binomial error, and the count."""
    n = len(deltas)
    k = sum(d >= observed_delta for d in deltas)
    p = k / n
    return p, math.sqrt(p * (1 - p) / n), k


def wilks_table(deltas, ndf):
    """The toys' tail fractions at the chi2(ndf) quantiles: how far Wilks' theorem holds."""
    R = fit.root()
    lines = [f"| chi2({ndf}) tail p | delta | toys beyond | Z Wilks | Z toys |", "| ---: | ---: | ---: | ---: | ---: |"]
    for tail in (0.5, 0.1, 0.01, 0.0027):
        level = float(R.Math.chisquared_quantile_c(tail, ndf))
        p, err, k = p_value(deltas, level)
        z = f"{z_of(p) + 0.0:.2f}" if k else "-"
        lines.append(f"| {tail:g} | {level:.2f} | {p:.4f} ± {err:.4f} | {z_of(tail) + 0.0:.2f} | {z} |")
    return lines


def _figure(deltas, observed_delta, ndf, title, out_dir):
    """Histogram of the toys' delta with the chi2(ndf) density and the observed value."""
    R = fit.root()
    top = max(max(deltas, default=1.0), observed_delta, 1.0) * 1.1
    bins = max(10, min(60, len(deltas) // 5))
    h = R.TH1D("delta", f"{title} absent;#Delta(-2 ln L);toys", bins, 0, top)
    h.SetDirectory(0)
    h.SetStats(False)
    h.SetLineWidth(2)
    h.SetLineColor(R.kBlack)
    for d in deltas:
        h.Fill(max(d, 0.0))
    scale = len(deltas) * top / bins
    chi2 = R.TF1("chi2", f"{scale}*ROOT::Math::chisquared_pdf(x, {ndf})", 1e-3, top)
    canvas = R.TCanvas("c", "", 800, 600)
    canvas.SetLogy()
    h.SetMinimum(0.5)
    h.Draw("hist")
    chi2.SetLineColor(R.kRed)
    chi2.Draw("same")
    line = R.TLine(observed_delta, 0.5, observed_delta, h.GetMaximum() * 2)
    line.SetLineColor(R.kBlue)
    line.SetLineWidth(2)
    line.Draw()
    legend = R.TLegend(0.58, 0.7, 0.88, 0.88)
    legend.AddEntry(h, f"{len(deltas)} toys", "l")
    legend.AddEntry(chi2, f"#chi^{{2}}({ndf}) (Wilks)", "l")
    legend.AddEntry(line, "observed", "l")
    legend.Draw()
    return observed.save(canvas, out_dir, "delta")


def summary(study, records):
    d = study.description
    opts = study.config.options
    obs = observed.kept(study.store.dir, OBSERVED, lambda: fit_observed(study.config))
    good = [r for r in records if r["status"] == 0 and math.isfinite(r["delta"])]
    deltas = [r["delta"] for r in good]
    ndf = len(d["removed"])
    source = ("the null's fit to the observed data" if opts.generate == "null-fit"
              else "the configured true values without it")
    lines = [f"Significance of {d['title']} from {len(records)} toys generated from {source}; "
             f"removed: {', '.join(d['removed'])} ({ndf} parameters); data: {opts.data.describe()}",
             f"observed delta(-2 ln L) = {obs['delta']:.4f}"]
    failed = len(records) - len(good)
    if failed:
        lines.append(f"{failed} toys with a failed fit (status != 0) are not counted")
    if not good:
        return "\n".join(lines + ["no toy with both fits converged: no p-value"]) + "\n", False
    p, err, k = p_value(deltas, obs["delta"])
    wilks = float(fit.root().TMath.Prob(obs["delta"], ndf))
    if k:
        low, high = z_of(min(p + err, 1.0)), z_of(max(p - err, 0.0))
        lines.append(f"toys: {k} of {len(good)} at or beyond it: p = {p:.4g} ± {err:.2g}, "
                     f"Z = {z_of(p):.2f} (one-sided; {low:.2f} to {high:.2f} within the error of p)")
    else:
        lines.append(f"the observed delta is beyond every one of the {len(good)} toys: p < 1/{len(good)} = "
                     f"{1 / len(good):.3g}, an upper bound (Z > {z_of(1 / len(good)):.2f}); more toys are needed")
    lines.append(f"Wilks, chi2({ndf}): p = {wilks:.4g}, Z = {z_of(wilks):.2f} (one-sided)")
    if k < 1 / RELATIVE_ERROR ** 2:
        guess = p if k else wilks
        lines.append(f"for p = {guess:.3g} (Z = {z_of(guess):.2f}) known to ±{RELATIVE_ERROR:.0%}: about "
                     f"{toys_needed(guess)} toys; Z = 3, 4, 5 need about "
                     + ", ".join(str(toys_needed(fit.root().Math.normal_cdf_c(z, 1.0))) for z in (3, 4, 5)))
    negative = sum(x < -1e-3 for x in deltas)
    if negative:
        lines.append(f"{negative} toys have delta < 0: the fit with the component ended above the one without "
                     f"(a local minimum); more starts would help")
    lines += ["Toys against chi2 (Wilks):"] + wilks_table(deltas, ndf)
    paths = _figure(deltas, obs["delta"], ndf, d["title"], study.store.dir)
    text = "\n".join(lines) + "\n"
    with open(study.store.path("significance.txt"), "w") as f:
        f.write(text)
    return text + f"figure: {', '.join(paths)}\n", True
