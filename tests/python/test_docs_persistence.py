"""The persistence guide: linked from the README, its examples are the files under
docs/examples/ word for word, and they run: saved by one root.exe, read back by a fresh
root.exe and a fresh PyROOT, which print the numbers the saving session printed."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from guide_checks import DOCS, GuideChecks, guide_text

EXAMPLES = os.path.join(DOCS, "examples")


def run(command, cwd):
    done = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
    if done.returncode != 0:
        raise AssertionError(f"{command} failed:\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}")
    return done.stdout


def printed(prefix, text):
    """The lines a session printed under prefix (without it), in order."""
    return re.findall(rf"^{prefix}: (.*)$", text, re.M)


class Guide(GuideChecks, unittest.TestCase):
    GUIDE = "persistence.md"
    EXAMPLES = ("examples/angular_load.C", "examples/angular_load.py", "examples/angular_save.C",
                "examples/dalitz_load.C", "examples/dalitz_load.py", "examples/dalitz_save.C")


class RoundTrip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="persistence guide ")
        cls.saved = printed("angular_save", run(["root.exe", "-b", "-q", "-l",
                                                 os.path.join(EXAMPLES, "angular_save.C")], cls.dir))
        # The reading sessions need nothing but the ROOT file.
        for sample in ("phsp.dat", "data.dat"):
            os.remove(os.path.join(cls.dir, sample))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_saving_session_fitted(self):
        self.assertEqual(len(self.saved), 2)
        self.assertRegex(self.saved[1], r"^fit status 0, ")

    def test_a_fresh_root_session_reads_the_same_numbers(self):
        loaded = printed("angular_load", run(["root.exe", "-b", "-q", "-l",
                                              os.path.join(EXAMPLES, "angular_load.C")], self.dir))
        self.assertEqual(loaded[:2], self.saved)
        self.assertEqual(loaded[2], "alone: " + self.saved[0].split(", ", 1)[1])

    def test_a_fresh_python_session_reads_the_same_numbers(self):
        loaded = printed("angular_load", run(["python3", os.path.join(EXAMPLES, "angular_load.py")], self.dir))
        self.assertEqual(loaded, self.saved)


class DalitzRoundTrip(unittest.TestCase):
    """The amplitude PDF: the same numbers in fresh sessions while its sample is there, and
    the guide's one line when it is gone."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="persistence guide dalitz ")
        cls.saved = printed("dalitz_save", run(["root.exe", "-b", "-q", "-l",
                                                os.path.join(EXAMPLES, "dalitz_save.C")], cls.dir))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_fresh_sessions_read_the_same_numbers(self):
        self.assertEqual(len(self.saved), 1)
        for command in (["root.exe", "-b", "-q", "-l", os.path.join(EXAMPLES, "dalitz_load.C")],
                        ["python3", os.path.join(EXAMPLES, "dalitz_load.py")]):
            self.assertEqual(printed("dalitz_load", run(command, self.dir)), self.saved, command[0])

    def test_a_missing_sample_gives_the_line_of_the_guide(self):
        expected = re.search(r"<!-- docs-test: output -->\n```\n(LormPWAPdf .*)\n```", guide_text(Guide.GUIDE)).group(1)
        moved = tempfile.mkdtemp(prefix="persistence guide moved ")
        try:
            shutil.copy(os.path.join(self.dir, "dalitz_model.root"), moved)
            done = subprocess.run(["python3", os.path.join(EXAMPLES, "dalitz_load.py")], capture_output=True,
                                  text=True, cwd=moved)
        finally:
            shutil.rmtree(moved, ignore_errors=True)
        lines = [l for l in done.stdout.splitlines() if "dalitz_phsp.dat" in l and l.startswith("LormPWAPdf")]
        self.assertEqual(lines, [expected])
        self.assertNotEqual(done.returncode, 0)  # the norm is refused, not made up
        self.assertIn("no normalisation, so no fit", done.stderr + done.stdout)


if __name__ == "__main__":
    unittest.main()
