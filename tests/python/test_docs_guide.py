"""The model-building guide: linked from the README, its examples are the files under
docs/examples/ word for word, its sample-file excerpts are real events, and both example
models (C++ macro and Python) run and give sensible fit fractions."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from guide_checks import DOCS, GuideChecks, guide_text

sys.path.insert(0, os.path.join(DOCS, "examples"))


class GuideText(GuideChecks, unittest.TestCase):
    GUIDE = "model-building.md"
    EXAMPLES = ("examples/model_example.C", "examples/model_example.py")

    def test_sample_excerpts_are_events_of_the_documented_layout(self):
        # Fenced blocks without a language, each from its opening fence to its closing one.
        blocks = re.findall(r"^```(\w*)\n(.*?)^```$", guide_text(GuideText.GUIDE), re.S | re.M)
        plain = [text for lang, text in blocks if not lang]
        weighted, flat = plain[0].split(), [line.split() for line in plain[1].strip().splitlines()]
        self.assertEqual(len(plain[0].strip().splitlines()), 3)
        self.assertEqual(len(weighted), 13)
        self.assertEqual(len(flat), 3)
        masses = (0.497611, 0.13957, 0.547862)  # K-short, pion, eta
        for event in [weighted[:12]] + flat:
            self.assertEqual(len(event), 12)
            v = [float(x) for x in event]
            for k, m in enumerate(masses):
                e, px, py, pz = v[4 * k:4 * k + 4]
                self.assertAlmostEqual(math.sqrt(e * e - px * px - py * py - pz * pz), m, delta=1e-3)
        self.assertGreater(float(weighted[12]), 0)


class ExampleModels(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="guide example ")

    def tearDown(self):
        shutil.rmtree(self.out, ignore_errors=True)

    def check_fractions(self, fractions):
        self.assertEqual(set(fractions), {"K*(892)+", "a0(980)+", "non-resonant"})
        for title, value in fractions.items():
            self.assertTrue(0 < value < 1, f"{title}: {value}")

    def test_python_example(self):
        import model_example
        self.check_fractions(model_example.run(self.out))
        self.assertTrue(os.path.getsize(os.path.join(self.out, "projection.root")) > 0)

    def test_cpp_example(self):
        macro = os.path.join(DOCS, "examples", "model_example.C")
        run = subprocess.run(["root.exe", "-b", "-q", "-l", f'{macro}("{self.out}")'], capture_output=True,
                             text=True, cwd=self.out)
        self.assertEqual(run.returncode, 0, run.stdout[-3000:] + run.stderr[-3000:])
        fractions = dict(re.findall(r"^model_example: (.+) fraction (\S+)$", run.stdout, re.M))
        self.check_fractions({k: float(v) for k, v in fractions.items()})


if __name__ == "__main__":
    unittest.main()
