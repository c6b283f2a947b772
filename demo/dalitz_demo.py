#!/usr/bin/env python3
"""The worked Dalitz analysis of D+ -> K-short pi+ eta, from PyROOT.

The same steps as demo/dalitz.C, on the same model (demo/DalitzModel.C, loaded through
ROOT's interpreter): phase-space samples, toy data, a fit from shifted starting values,
fit fractions, the Dalitz projection and the plots.

    source env.sh; python3 demo/dalitz_demo.py --out demo-output/python --events 5000
"""
import argparse
import os
import sys

import ROOT

ROOT.gROOT.SetBatch(True)
for lib in ("libFerlan", "libLormTools"):
    if ROOT.gSystem.Load(lib) < 0:
        sys.exit(f"dalitz_demo: cannot load {lib}; source env.sh of a built tree first")

# The model and its generated values live once, in the C++ macro; ROOT's interpreter
# compiles it and PyROOT sees its classes.
MODEL_MACRO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "DalitzModel.C")
if ROOT.gROOT.LoadMacro(MODEL_MACRO) != 0:
    sys.exit(f"dalitz_demo: cannot load {MODEL_MACRO}")

_PARAMETERS = ROOT.DalitzParameters()
# Generated values of the floated parameters, by name; the other parameters are constants.
TRUTH = {v.GetName(): v.getVal() for v in _PARAMETERS.floated()}


def run(out_dir, n_data=5000, n_phsp=100000, n_flat=20000, seed=2026):
    """Runs the analysis; returns a dict with the fit result, the fractions and the file names."""
    os.makedirs(out_dir, exist_ok=True)
    f = {k: os.path.join(out_dir, v) for k, v in {
        "phsp": "phsp.dat", "flat": "flat.dat", "data": "dalitz_data.dat", "tree": "dalitz_data.root",
        "project": "dalitz_project.root", "fractions": "dalitz_fractions.txt",
        "projections": "dalitz_projections.png", "projections_log": "dalitz_projections_log.png",
        "dalitz": "dalitz_plot.png"}.items()}

    print(f"\n=== Phase-space samples: {n_phsp} weighted, {n_flat} unweighted ===")
    phsp = ROOT.LormPhaseSpace(seed + 1)
    if phsp.writeWeighted(f["phsp"], n_phsp) != n_phsp or phsp.writeUnweighted(f["flat"], n_flat) != n_flat:
        raise RuntimeError("could not write the phase-space samples")

    model = ROOT.DalitzModel(f["phsp"])
    model.pdf.setFracDat(f["flat"])

    print(f"\n=== Toy data: {n_data} events from the model (seed {seed}) ===")
    toy = ROOT.LormToyMC(model.pdf, seed)
    if toy.generate(n_data, f["data"], f["tree"]) != n_data:
        raise RuntimeError("toy generation failed")
    data = ROOT.LormToyMC.readData(f["data"], model.observables())
    if not data:
        raise RuntimeError(f"could not read the toy data back from {f['data']}")
    floated = model.floatedList()
    print(f"read back {data.numEntries()} events from {f['data']}")

    print("\n=== True fit fractions of the generated model ===")
    true_fractions = model.pdf.fitFractions(floated)
    true_fractions = {v.GetTitle(): v.getVal() for v in true_fractions}

    print("\n=== Fit from shifted starting values ===")
    model.shiftStart()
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
    projections = ROOT.LormMassProjections(model.pdf, f["phsp"])
    for resonance in model.resonances():
        projections.addComponent(resonance.title, resonance.magnitude)
    if not (projections.fill(data) and projections.draw(f["projections"])):
        raise RuntimeError("the mass projections could not be drawn")
    projections.setLogScale()
    projections.draw(f["projections_log"])
    chi2, ndf = projections.chiSquare(), projections.ndf()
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
    print(f"  mass projections: chi2 = {chi2:.1f} over {ndf} bins")
    return {"status": result.status(), "covQual": result.covQual(), "params": params,
            "fractions": fractions, "true_fractions": true_fractions, "chi2": chi2, "ndf": ndf,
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
