"""The toy calibration of the goodness-of-fit p-value, as the guide tells to rerun it, at a
small size: it runs its toys in separate ROOT processes and prints one row per size."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("FERLAN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "gof_calibration.py")


class GofCalibration(unittest.TestCase):
    def test_the_rerun_command_of_the_guide_at_a_small_size(self):
        with open(os.path.join(SOURCE, "docs", "analysis.md")) as f:
            self.assertIn("python3 scripts/gof_calibration.py --toys 200 --sizes 1000,5000 --jobs 6", f.read())
        with tempfile.TemporaryDirectory(prefix="lorm_gofcal_") as out:
            p = subprocess.run([sys.executable, SCRIPT, "--toys", "4", "--sizes", "400,600", "--jobs", "2",
                                "--phsp", "30000", "-o", out], capture_output=True, text=True, timeout=600)
            self.assertEqual(p.returncode, 0, p.stderr)
            rows = [line.split() for line in p.stdout.splitlines() if re.match(r"^\s+\d+\s+\d+\s", line)]
            self.assertEqual([r[:2] for r in rows], [["400", "4"], ["600", "4"]], p.stdout)
            for r in rows:
                ratio, ks = float(r[3]), float(r[-1])
                self.assertTrue(0.3 < ratio < 3, p.stdout)  # mean chi2/ndf of toys of the model itself
                self.assertTrue(0 <= ks <= 1, p.stdout)


if __name__ == "__main__":
    unittest.main()
