"""The same model from Python:   python3 model_example.py example-output"""
import os
import sys

import ROOT

for lib in ("libFerlan", "libLormTools"):
    if ROOT.gSystem.Load(lib) < 0:
        sys.exit(f"model_example: cannot load {lib}; source env.sh first")


def run(out_dir="example-output"):
    os.makedirs(out_dir, exist_ok=True)
    phsp, flat, data = (os.path.join(out_dir, n) for n in ("phsp.dat", "flat.dat", "data.dat"))
    gen = ROOT.LormPhaseSpace(1)
    if gen.writeWeighted(phsp, 50000) != 50000 or gen.writeUnweighted(flat, 10000) != 10000:
        raise RuntimeError("could not write the phase-space samples")

    keep = []  # RooFit keeps references only: the variables must live as long as the PDF
    def var(name, *args):
        keep.append(ROOT.RooRealVar(name, name, *args))
        return keep[-1]

    obs = [var(f"p{i}{j}", -2, 2) for i in (1, 2, 3) for j in (1, 2, 3, 4)]
    point = ROOT.LormPWAPoint(phsp)
    pdf = ROOT.LormPWAPdf("model", "D+ -> K-short pi+ eta", *obs, point)
    pdf.setFracDat(flat)

    spin0, spin1 = var("spin0", 0), var("spin1", 1)
    pair12, pair23 = var("pair12", 12), var("pair23", 23)
    rbw, const = var("rbw", 1), var("flatConst", 0)
    r_res, r_d = var("rRes", 3.0), var("rD", 5.0)
    pdf.addResonance("Kst892", "K*(892)+", spin1, var("mKst", 0.89167), var("wKst", 0.0514),
                     var("rhoKst", 0.33, 0, 10), var("phiKst", 1.2, -7, 7), pair12, r_res, r_d, rbw)
    pdf.addResonance("a0980", "a0(980)+", spin0, var("ma0", 0.990), var("g1a0", 0.304), var("g2a0", 0.341),
                     var("rhoa0", 1.0), var("phia0", 0.0), pair23, r_res, r_d, ROOT.TString("a980_p"))
    pdf.addResonance("NR", "non-resonant", spin0, var("mNR", 1.0), var("wNR", 0.1),
                     var("rhoNR", 1.0, 0, 10), var("phiNR", 2.4, -7, 7), pair12, r_res, r_d, const)

    toy = ROOT.LormToyMC(pdf, 7)
    if toy.generate(2000, data) != 2000:
        raise RuntimeError("toy generation failed")
    events = ROOT.LormToyMC.readData(data, ROOT.RooArgList(*obs))
    if not events:
        raise RuntimeError(f"could not read {data}")

    result = pdf.fitTo(events, ROOT.RooFit.Save(), ROOT.RooFit.PrintLevel(-1))
    if not result or result.status() != 0:
        raise RuntimeError("the fit failed")
    fractions = pdf.fitFractions(result.floatParsFinal(), True)
    projection = os.path.join(out_dir, "projection.root")
    if os.path.exists(projection):
        os.remove(projection)  # project() adds to an existing file
    pdf.project(projection)
    return {f.GetTitle(): f.getVal() for f in fractions}


if __name__ == "__main__":
    print(run(*sys.argv[1:2]))
