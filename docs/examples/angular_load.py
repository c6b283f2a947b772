"""Reads the fit that angular_save.C saved, from Python: python3 angular_load.py [file]."""
import sys

import ROOT


def load(path="angular_fit.root"):
    infile = ROOT.TFile.Open(path)
    ws = infile.Get("w")
    pdf = ws.pdf("pdf")
    theta1, theta2 = ws.var("theta1"), ws.var("theta2")
    theta1.setVal(0.3)
    theta2.setVal(0.7)
    angles = ROOT.RooArgSet(theta1, theta2)
    print("angular_load: a2 = %.17g, value = %.17g, norm = %.17g"
          % (ws.var("a2").getVal(), pdf.getVal(angles), pdf.getNorm(angles)))
    result = ws.genobj("fitResult")
    print("angular_load: fit status %d, -log(L) = %.17g" % (result.status(), result.minNll()))
    return infile, ws


if __name__ == "__main__":
    load(*sys.argv[1:2])
