"""Reads the model that dalitz_save.C saved, from Python: python3 dalitz_load.py [file]."""
import sys

import ROOT

OBSERVABLES = ["p%d%d" % (k, c) for k in (1, 2, 3) for c in (1, 2, 3, 4)]


def load(path="dalitz_model.root"):
    infile = ROOT.TFile.Open(path)
    ws = infile.Get("w")
    pdf = ws.pdf("dalitz")
    observables = ROOT.RooArgSet()
    for name in OBSERVABLES:
        observables.add(ws.var(name))
    print("dalitz_load: value = %.17g, norm = %.17g" % (pdf.getVal(), pdf.getNorm(observables)))
    return infile, ws


if __name__ == "__main__":
    load(*sys.argv[1:2])
