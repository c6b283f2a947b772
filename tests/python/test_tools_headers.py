"""A PyROOT session after `source env.sh`: every public header of the tools declared by its
plain name, and the classes used with no gSystem.Load (the rootmap loads libLormTools)."""
import glob
import math
import os
import unittest

import ROOT

SOURCE = os.environ.get("FERLAN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))


class ToolsHeaders(unittest.TestCase):
    def test_every_header_by_its_plain_name_then_the_classes(self):
        headers = [os.path.basename(h) for h in glob.glob(os.path.join(SOURCE, "tools", "*", "inc", "*.h"))]
        headers = [h for h in headers if h != "LinkDef.h"]
        self.assertIn("LormFitAnalysis.h", headers)
        for header in headers:
            with self.subTest(header):
                self.assertTrue(ROOT.gInterpreter.Declare('#include "%s"' % header))
        one = ROOT.TComplex(1, 0)
        titles = ROOT.std.vector(ROOT.TString)()
        couplings, pairs = ROOT.std.vector(ROOT.TComplex)(), ROOT.std.vector(ROOT.TComplex)()
        for t in ("a", "b"):
            titles.push_back(t)
        couplings.push_back(one)
        couplings.push_back(ROOT.TComplex(0, 1))
        for _ in range(4):
            pairs.push_back(one)
        m = ROOT.LormFractionMatrix(titles, couplings, pairs)
        self.assertAlmostEqual(m.relativePhase(0, 1), -math.pi / 2, places=12)
        self.assertIn("libLormTools", ROOT.gSystem.GetLibraries())


if __name__ == "__main__":
    unittest.main()
