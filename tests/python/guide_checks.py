"""Checks every guide under docs/ owes the README and its example files: the README links
it, and each block marked <!-- verbatim: path --> is that file word for word, so the text a
user copies is the file the tests run."""
import os
import re

SOURCE = os.environ.get("FERLAN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
DOCS = os.path.join(SOURCE, "docs")


def guide_text(name):
    with open(os.path.join(DOCS, name)) as f:
        return f.read()


class GuideChecks:
    """Mixed into a unittest.TestCase that sets GUIDE (the file under docs/) and EXAMPLES (the
    paths, relative to docs/, of the blocks it quotes verbatim)."""
    GUIDE = ""
    EXAMPLES = ()

    def test_readme_links_the_guide(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            self.assertIn(f"(docs/{self.GUIDE})", f.read())

    def test_examples_in_the_guide_are_the_files_that_run(self):
        blocks = re.findall(r"<!-- verbatim: (\S+) -->\n```\w*\n(.*?)```", guide_text(self.GUIDE), re.S)
        self.assertEqual(sorted(b[0] for b in blocks), sorted(self.EXAMPLES))
        for path, text in blocks:
            with open(os.path.join(DOCS, path)) as f:
                self.assertEqual(text, f.read(), path)
