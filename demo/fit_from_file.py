#!/usr/bin/env python3
"""The Dalitz fit of the worked analysis read back from fit.root in PyROOT, without
refitting: the figures of demo/dalitz.C and demo/analysis.C drawn again (through the same
demo/DalitzFigures.C), every table printed again.

    source env.sh; python3 demo/fit_from_file.py demo-output [prefix]

Writes <prefix>projections, <prefix>projections_log, <prefix>plot and <prefix>pullmap (each
.png, .pdf and .root) into the folder; prefix is "fromfile_py_" unless given.
"""
import os
import sys

import ROOT

ROOT.gROOT.SetBatch(True)
FIGURES_MACRO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "DalitzFigures.C")


def main(folder, prefix="fromfile_py_"):
    if ROOT.gROOT.LoadMacro(FIGURES_MACRO) != 0:
        sys.exit(f"fit_from_file: cannot load {FIGURES_MACRO}")
    path = os.path.join(folder, "fit.root")
    infile = ROOT.TFile.Open(path)
    ws = infile.Get("w") if infile else None
    if not ws or not ws.pdf("dalitz"):
        sys.exit(f"fit_from_file: {path} holds no Dalitz fit; run demo/dalitz.C first")
    pdf, data, result = ws.pdf("dalitz"), ws.data("data"), ws.genobj("fitResult")
    truth = ROOT.RooArgList(ws.getSnapshot("truth"))
    result.Print("v")
    fractions = pdf.fitFractions(result.floatParsFinal(), True)
    true_fractions = pdf.fitFractions(truth)

    chi2, ndf = ROOT.std.vector["double"](1, -1.0), ROOT.std.vector["int"](1, 0)
    drawn = ROOT.dalitzFiguresInto(pdf, data, os.path.join(folder, "phsp.dat"), os.path.join(folder, prefix),
                                   chi2, ndf)
    for line in ROOT.dalitzSummary(result, truth, fractions, true_fractions, chi2[0], ndf[0], data.numEntries()):
        print(line)

    results = {key: infile.Get(key) for key in ("fractions", "goodnessOfFit", "multiStart", "significance")}
    if not all(results.values()):
        sys.exit(f"fit_from_file: {path} holds no analysis results; run demo/analysis.C first")
    for title, key in (("Fit fractions and interference terms", "fractions"), ("Goodness of fit", "goodnessOfFit"),
                       (f"Multi-start ({results['multiStart'].starts()} starts)", "multiStart"),
                       ("Significance", "significance")):
        print(f"\n=== {title} ===\n{results[key].table()}", end="")
    for ext in (".png", ".root"):
        drawn = results["goodnessOfFit"].drawPullMap(os.path.join(folder, prefix + "pullmap" + ext)) and drawn
    print(f"\nfit_from_file: figures {os.path.join(folder, prefix)}* drawn from {path}")
    return 0 if drawn else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
