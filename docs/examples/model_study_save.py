"""Saves the example model of model_study.C in a workspace, with the values toys are to be
generated from, over a phase-space sample of its own:   python3 model_study_save.py"""
import ROOT

ROOT.gSystem.Load("libLormTools")
gen = ROOT.LormPhaseSpace(3)
gen.writeWeighted("model_study_phsp.dat", 4096, False, ROOT.LormPhaseSpace.kSobol)
gen.writeUnweighted("model_study_flat.root", 5000)  # the fit-fraction sample, as a ROOT file
ROOT.gROOT.LoadMacro("model_study.C")
model = ROOT.studyModel("model_study_phsp.dat")
model.rhoKst.setVal(0.4)       # toys from another K*(892) coupling than the macro's
model.phiNR.setConstant(True)  # and the non-resonant phase fixed in the fits
ws = ROOT.RooWorkspace("w")
ws.Import(model.pdf)
ws.writeToFile("model_study.root")
