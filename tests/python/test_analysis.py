"""The analysis of a fit from PyROOT: the fraction matrix of a hand case, a fit of the demo
model with its fractions, goodness of fit and significance, the results in a file and in
variables declared before."""
import math
import os
import shutil
import tempfile
import unittest

import ROOT

SOURCE = os.environ.get("FERLAN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
ROOT.gSystem.Load("libFerlan")
ROOT.gSystem.Load("libLormTools")
ROOT.gInterpreter.Declare('#include "%s"' % os.path.join(SOURCE, "demo", "DalitzModel.C"))


def vector(kind, values):
    v = ROOT.std.vector(kind)()
    for x in values:
        v.push_back(x)
    return v


class FractionMatrixByHand(unittest.TestCase):
    def test_two_resonances(self):
        c = vector(ROOT.TComplex, [ROOT.TComplex(1, 0), ROOT.TComplex(0, 2)])
        pairs = vector(ROOT.TComplex, [ROOT.TComplex(2, 0), ROOT.TComplex(0.5, 0.3),
                                       ROOT.TComplex(0.5, -0.3), ROOT.TComplex(1, 0)])
        m = ROOT.LormFractionMatrix(vector(ROOT.TString, ["a", "b"]), c, pairs)
        # c1 conj(c2) I12 = (-2i)(0.5 + 0.3i) = 0.6 - i: S = 2 + 4 + 1.2
        self.assertAlmostEqual(m.value(0, 0), 2 / 7.2, places=14)
        self.assertAlmostEqual(m.value(0, 1), 1.2 / 7.2, places=14)
        self.assertAlmostEqual(m.relativePhase(0, 1), -math.pi / 2, places=14)
        self.assertIn("Sum of all terms = 1.000000", str(m.table()))


class AnalysisOfTheDemoModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="lorm_analysis_")
        phsp = ROOT.LormPhaseSpace(21)
        cls.phsp, cls.flat = os.path.join(cls.dir, "phsp.dat"), os.path.join(cls.dir, "flat.dat")
        phsp.writeWeighted(cls.phsp, 20000)
        phsp.writeUnweighted(cls.flat, 4000)
        cls.model = ROOT.DalitzModel(cls.phsp)
        cls.model.pdf.setFracDat(cls.flat)
        toy = ROOT.LormToyMC(cls.model.pdf, 22)
        toy.setVerbose(False)
        data_file = os.path.join(cls.dir, "data.dat")
        toy.generate(1500, data_file)
        cls.data = ROOT.RooDataSet.read(data_file, cls.model.observables(), "Q")
        cls.result = cls.model.pdf.fitTo(cls.data, ROOT.RooFit.Save(), ROOT.RooFit.PrintLevel(-1))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_fractions_goodness_of_fit_and_file(self):
        pdf = self.model.pdf
        self.assertEqual(self.result.status(), 0)
        m = ROOT.LormFitAnalysis.fractions(pdf, self.result, 200, 5)
        self.assertEqual(m.size(), 4)
        self.assertAlmostEqual(m.sum(), 1, places=10)
        self.assertGreater(m.error(0, 0), 0)
        design = pdf.fitFractions(self.result.floatParsFinal())
        for i in range(4):
            self.assertAlmostEqual(m.value(i, i), design.find("F_" + str(m.title(i))).getVal(), places=10)
        gof = ROOT.LormFitAnalysis.goodnessOfFit(pdf, self.data, self.phsp, self.result)
        self.assertEqual(gof.ndf(), gof.bins() - 1 - 8)
        self.assertGreater(gof.pValue(), 1e-4)
        out = os.path.join(self.dir, "analysis.root")
        self.assertTrue(m.write(out))
        self.assertTrue(gof.write(out))
        self.assertTrue(gof.drawPullMap(os.path.join(self.dir, "pulls.png")))
        f = ROOT.TFile.Open(out)
        self.assertAlmostEqual(f.Get("fractions").value(0, 1), m.value(0, 1), places=15)
        self.assertEqual(f.Get("goodnessOfFit").bins(), gof.bins())
        f.Close()

    def test_significance_of_named_components(self):
        sig = ROOT.LormFitAnalysis.significance(self.model.pdf, self.data, self.result, "a2(1320)+, NR")
        self.assertEqual(sig.size(), 2)
        self.assertEqual(str(sig.component(0)), "a2(1320)+")
        self.assertEqual(str(sig.component(1)), "non-resonant")
        self.assertEqual(sig.ndf(0), 2)
        self.assertGreater(sig.significance(0), 3)

    def test_results_assigned_to_declared_variables(self):
        # Setting a C++ variable from Python is the C++ assignment: each must copy whole.
        ROOT.gInterpreter.Declare("""
            struct KeptResults {
               LormFractionMatrix fractions;
               LormGoodnessOfFit goodnessOfFit;
               LormMultiStart multiStart;
               LormSignificance significance;
            };""")
        pdf, analysis = self.model.pdf, ROOT.LormFitAnalysis
        results = (
            ("fractions", analysis.fractions(pdf, self.result, 50, 3)),
            ("goodnessOfFit", analysis.goodnessOfFit(pdf, self.data, self.phsp, self.result)),
            ("multiStart", analysis.multiStart(pdf, self.data, 0.5, 2, 2, 7)),
            ("significance", analysis.significance(pdf, self.data, self.result, "a2(1320)+")),
        )
        kept = ROOT.KeptResults()
        for name, result in results:
            with self.subTest(name):
                setattr(kept, name, result)
                self.assertEqual(str(getattr(kept, name).table()), str(result.table()))
        fractions = results[0][1]
        self.assertEqual(str(kept.fractions.table("c")), str(fractions.table("c")))
        self.assertEqual(kept.fractions.relativePhaseError(0, 1), fractions.relativePhaseError(0, 1))
        self.assertEqual(kept.multiStart.best().minNll(), results[2][1].best().minNll())


if __name__ == "__main__":
    unittest.main()
