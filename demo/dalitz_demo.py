#!/usr/bin/env python3
"""The worked Dalitz analysis of D+ -> K-short pi+ eta, from PyROOT.

The same steps as demo/dalitz.C: phase-space samples, the default amplitude model, toy
data, a fit from shifted starting values, fit fractions, the Dalitz projection and plots.

    source env.sh; python3 demo/dalitz_demo.py --out demo-output/python --events 5000
"""
import argparse
import math
import os
import sys

import ROOT

ROOT.gROOT.SetBatch(True)
for lib in ("libFerlan", "libLormTools"):
    if ROOT.gSystem.Load(lib) < 0:
        sys.exit(f"dalitz_demo: cannot load {lib}; source env.sh of a built tree first")

# Generated values of the floated parameters; the other parameters are constants.
TRUTH = {"mKst": 0.89167, "wKst": 0.0514, "rhoKst": 0.33, "phiKst": 1.2,
         "rhoa2": 0.9, "phia2": -0.8, "rhoNR": 1.0, "phiNR": 2.4}


class DalitzModel:
    """K*(892)+ (pair 12, Breit-Wigner), a0(980)+ ("a980_p", pair 23, reference),
    a2(1320)+ (spin 2, pair 23) and a constant non-resonant term."""

    def __init__(self, phsp_file):
        names = ["p%d%d" % (i, j) for i in (1, 2, 3) for j in (1, 2, 3, 4)]
        self.obs = [ROOT.RooRealVar(n, n, -2, 2) for n in names]
        const = lambda name, value: ROOT.RooRealVar(name, name, value)
        self.spin0, self.spin1, self.spin2 = const("spin0", 0), const("spin1", 1), const("spin2", 2)
        self.pair12, self.pair23 = const("pair12", 12), const("pair23", 23)
        self.type_const, self.type_rbw = const("typeConst", 0), const("typeRBW", 1)
        self.r_res, self.r_d = const("rRes", 3.0), const("rD", 5.0)
        self.ma0, self.g1a0, self.g2a0 = const("ma0", 0.990), const("g1a0", 0.304), const("g2a0", 0.341)
        self.rhoa0, self.phia0 = const("rhoa0", 1.0), const("phia0", 0.0)
        self.ma2, self.wa2 = const("ma2", 1.3182), const("wa2", 0.1070)
        self.mNR, self.wNR = const("mNR", 1.0), const("wNR", 0.1)
        ranges = {"mKst": (0.8, 1.0), "wKst": (0.01, 0.2), "rhoKst": (0, 20), "rhoa2": (0, 50), "rhoNR": (0, 20)}
        self.par = {n: ROOT.RooRealVar(n, n, v, *ranges.get(n, (-7, 7))) for n, v in TRUTH.items()}
        p = self.par

        self.point = ROOT.LormPWAPoint(phsp_file)
        self.pdf = ROOT.LormPWAPdf("dalitz", "D+ -> K-short pi+ eta", *self.obs, self.point)
        self.pdf.addResonance("Kst892", "K*(892)+", self.spin1, p["mKst"], p["wKst"], p["rhoKst"], p["phiKst"],
                              self.pair12, self.r_res, self.r_d, self.type_rbw)
        self.pdf.addResonance("a0980", "a0(980)+", self.spin0, self.ma0, self.g1a0, self.g2a0, self.rhoa0,
                              self.phia0, self.pair23, self.r_res, self.r_d, ROOT.TString("a980_p"))
        self.pdf.addResonance("a21320", "a2(1320)+", self.spin2, self.ma2, self.wa2, p["rhoa2"], p["phia2"],
                              self.pair23, self.r_res, self.r_d, self.type_rbw)
        self.pdf.addResonance("NR", "non-resonant", self.spin0, self.mNR, self.wNR, p["rhoNR"], p["phiNR"],
                              self.pair12, self.r_res, self.r_d, self.type_const)

    def observables(self):
        return ROOT.RooArgList(*self.obs)

    def floated(self):
        return ROOT.RooArgList(*self.par.values())

    def set_true(self):
        for name, value in TRUTH.items():
            self.par[name].setVal(value)

    def shift_start(self):
        for name, value in TRUTH.items():
            shift = {"phi": value + 0.4, "m": value + 0.01}
            self.par[name].setVal(next((v for k, v in shift.items() if name.startswith(k)), 1.3 * value))


def run(out_dir, n_data=5000, n_phsp=100000, n_flat=20000, seed=2026):
    """Runs the analysis; returns a dict with the fit result, the fractions and the file names."""
    os.makedirs(out_dir, exist_ok=True)
    f = {k: os.path.join(out_dir, v) for k, v in {
        "phsp": "phsp.dat", "flat": "flat.dat", "data": "dalitz_data.dat", "tree": "dalitz_data.root",
        "project": "dalitz_project.root", "fractions": "dalitz_fractions.txt",
        "projections": "dalitz_projections.png", "dalitz": "dalitz_plot.png"}.items()}

    print(f"\n=== Phase-space samples: {n_phsp} weighted, {n_flat} unweighted ===")
    phsp = ROOT.LormPhaseSpace(seed + 1)
    if phsp.writeWeighted(f["phsp"], n_phsp) != n_phsp or phsp.writeUnweighted(f["flat"], n_flat) != n_flat:
        raise RuntimeError("could not write the phase-space samples")

    model = DalitzModel(f["phsp"])
    model.pdf.setFracDat(f["flat"])

    print(f"\n=== Toy data: {n_data} events from the model (seed {seed}) ===")
    toy = ROOT.LormToyMC(model.pdf, seed)
    if toy.generate(n_data, f["data"], f["tree"]) != n_data:
        raise RuntimeError("toy generation failed")
    data = ROOT.LormToyMC.readData(f["data"], model.observables())
    if not data:
        raise RuntimeError(f"could not read the toy data back from {f['data']}")
    print(f"read back {data.numEntries()} events from {f['data']}")

    print("\n=== True fit fractions of the generated model ===")
    true_fractions = model.pdf.fitFractions(model.floated())
    true_fractions = {v.GetTitle(): v.getVal() for v in true_fractions}

    print("\n=== Fit from shifted starting values ===")
    model.shift_start()
    result = model.pdf.fitTo(data, ROOT.RooFit.Save(), ROOT.RooFit.PrintLevel(-1))
    if not result:
        raise RuntimeError("the fit returned no result")
    result.Print("v")

    print("\n=== Fit fractions at the fitted values ===")
    frac_out = ROOT.std.ofstream(f["fractions"])
    fractions = model.pdf.fitFractions(result.floatParsFinal(), True, frac_out)
    frac_out.close()
    if frac_out.fail():
        raise RuntimeError(f"writing {f['fractions']} failed")
    fractions = {v.GetTitle(): v.getVal() for v in fractions}

    print("\n=== Dalitz projection and plots ===")
    if os.path.exists(f["project"]):
        os.remove(f["project"])  # project() updates an existing file
    model.pdf.project(f["project"])
    chi2 = ROOT.LormPlots.massProjections(data, f["project"], f["projections"])
    ROOT.LormPlots.dalitzPlot(data, f["dalitz"])

    params = {v.GetName(): (v.getVal(), v.getError()) for v in result.floatParsFinal()}
    print(f"\nDalitz fit (PyROOT): {n_data} events, fit status {result.status()}, "
          f"covariance quality {result.covQual()}")
    print(f"  {'param':8s} {'true':>10s} {'fitted':>18s} {'pull':>8s}")
    for name, (value, error) in params.items():
        print(f"  {name:8s} {TRUTH[name]:10.4f} {value:9.4f} +- {error:6.4f} {(value - TRUTH[name]) / error:8.2f}")
    print(f"  {'fit fraction':12s} {'true':>10s} {'fitted':>10s}")
    for title, value in fractions.items():
        print(f"  {title:12s} {true_fractions[title]:10.4f} {value:10.4f}")
    print(f"  mass projections: chi2 = {chi2:.1f} over 90 bins")
    return {"status": result.status(), "covQual": result.covQual(), "params": params,
            "fractions": fractions, "true_fractions": true_fractions, "chi2": chi2,
            "files": f, "trials": toy.trials(), "violations": toy.violations()}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default="demo-output/python", help="output folder")
    parser.add_argument("--events", type=int, default=5000, help="toy data events")
    parser.add_argument("--phsp", type=int, default=100000, help="weighted phase-space events")
    parser.add_argument("--flat", type=int, default=20000, help="unweighted phase-space events")
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args(argv)
    for name in ("events", "phsp", "flat"):
        if getattr(args, name) <= 0:
            parser.error(f"--{name} must be positive")
    summary = run(args.out, args.events, args.phsp, args.flat, args.seed)
    pulls = [abs(v - TRUTH[n]) / e for n, (v, e) in summary["params"].items()]
    return 0 if summary["status"] == 0 and max(pulls) < 5 else 1


if __name__ == "__main__":
    sys.exit(main())
