"""The PyROOT Dalitz demo at a small size, and the tools from Python."""
import array
import math
import os
import shutil
import sys
import tempfile
import unittest

SOURCE = os.environ.get("FERLAN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "demo"))

import ROOT  # noqa: E402
import dalitz_demo  # noqa: E402


def rows(path):
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


class DalitzDemoFromPython(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="dalitz demo ")  # a blank in the path, as users have
        cls.n_data, cls.n_phsp, cls.n_flat = 1500, 30000, 5000
        cls.summary = dalitz_demo.run(cls.out, n_data=cls.n_data, n_phsp=cls.n_phsp, n_flat=cls.n_flat, seed=77)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_fit_converges_near_the_generated_values(self):
        s = self.summary
        self.assertEqual(s["status"], 0)
        self.assertGreaterEqual(s["covQual"], 2)
        self.assertEqual(set(s["params"]), set(dalitz_demo.TRUTH))
        for name, (value, error) in s["params"].items():
            self.assertGreater(error, 0, name)
            self.assertLess(abs(value - dalitz_demo.TRUTH[name]) / error, 5, name)

    def test_fit_fractions_of_every_state(self):
        s = self.summary
        titles = ["K*(892)+", "a0(980)+", "a2(1320)+", "non-resonant"]
        self.assertEqual(list(s["fractions"]), titles)
        self.assertEqual(list(s["true_fractions"]), titles)
        for title in titles:
            self.assertGreater(s["true_fractions"][title], 0.02)
            self.assertLess(abs(s["fractions"][title] - s["true_fractions"][title]), 0.1, title)
        with open(s["files"]["fractions"]) as f:
            text = f.read()
        for title in titles:
            self.assertIn("Fraction of " + title + " = ", text)
        self.assertIn("Total = ", text)

    def test_samples_and_toy_data_in_their_layouts(self):
        f = self.summary["files"]
        with open(f["phsp"]) as phsp_file:
            phsp = phsp_file.read().split()
        self.assertEqual(len(phsp), 13 * self.n_phsp)
        flat = rows(f["flat"])
        self.assertEqual(len(flat), self.n_flat)
        self.assertTrue(all(len(r) == 12 for r in flat))
        data = rows(f["data"])
        self.assertEqual(len(data), self.n_data)
        self.assertTrue(all(len(r) == 12 for r in data))
        tree_file = ROOT.TFile.Open(f["tree"])
        self.assertEqual(tree_file.Get("toy").GetEntries(), self.n_data)
        self.assertEqual(self.summary["violations"], 0)
        self.assertGreater(self.summary["trials"], self.n_data)

    def test_projection_and_plots(self):
        f = self.summary["files"]
        proj = ROOT.TFile.Open(f["project"])
        for name in ("s12", "s23", "s13"):
            self.assertGreater(proj.Get(name).GetSumOfWeights(), 0, name)
        self.assertEqual(proj.Get("project").GetEntries(), self.n_phsp)
        # Data from the model: the pulls of the bins stay of order one.
        ndf = self.summary["ndf"]
        self.assertGreater(ndf, 60)
        self.assertGreater(self.summary["chi2"], 0)
        self.assertLess(self.summary["chi2"], ndf + 5 * math.sqrt(2 * ndf))
        for png in ("projections", "projections_log", "dalitz"):
            self.assertGreater(os.path.getsize(f[png]), 10000, png)
            self.assertGreater(os.path.getsize(f[png][:-4] + ".pdf"), 5000, png)

    def test_truth_comes_from_the_model_macro(self):
        # The one copy of the generated values is demo/DalitzModel.C.
        parameters = ROOT.DalitzParameters()
        parameters.shiftStart()
        parameters.setTrue()
        self.assertEqual(dalitz_demo.TRUTH, {v.GetName(): v.getVal() for v in parameters.floated()})
        self.assertEqual(len(dalitz_demo.TRUTH), 8)
        self.assertAlmostEqual(dalitz_demo.TRUTH["rhoKst"], 0.33)


class ToolsFromPython(unittest.TestCase):
    def test_phase_space_event_through_buffers(self):
        gen = ROOT.LormPhaseSpace(5)
        p1, p2, p3 = (array.array("d", [0.0] * 4) for _ in range(3))
        w = gen.next(p1, p2, p3)
        self.assertGreater(w, 0)
        self.assertLessEqual(w, gen.maxWeight())
        self.assertAlmostEqual(p1[0] + p2[0] + p3[0], 1.86966, places=10)
        mass = math.sqrt(p3[0] ** 2 - p3[1] ** 2 - p3[2] ** 2 - p3[3] ** 2)
        self.assertAlmostEqual(mass, 0.547862, places=8)

    def test_nonsense_masses_are_refused(self):
        gen = ROOT.LormPhaseSpace()
        self.assertFalse(gen.setMasses(1.0, 0.497611, 0.13957039, 0.547862))
        self.assertAlmostEqual(gen.parentMass(), 1.86966)

    def test_pull_study(self):
        study = ROOT.LormPullStudy()
        study.setTrue("x", 1.0)
        for fitted in (1.5, 0.5, 2.0):
            study.add("x", fitted, 0.5)
        self.assertAlmostEqual(study.mean("x"), 2 / 3)  # pulls 1, -1 and 2
        self.assertEqual(list(study.parameters()), ["x"])


if __name__ == "__main__":
    unittest.main()
