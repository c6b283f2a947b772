"""Every code block of the guide (docs/*.md) and of README.md is checked as what it is.

A block says what it is by its language and, where that is not enough, by a marker on the
line right before it:

    cpp / c++      compiled: the statements of a function, with the tools' and RooFit's
                   headers included, as a macro sees them once the libraries are loaded
    <!-- docs-test: fit -->       the same, inside a function given the objects of a
                                  finished fit: pdf, data, result, outStream
    <!-- docs-test: registration -->  the same, given a PDF `pdf` and the arguments of
                                  addResonance by the names of the guide's tables
    <!-- docs-test: demo -->      the same, given the demo's default model `model`
                                  (demo/DalitzModel.C) and its toy data `data`
    <!-- docs-test: prompt -->    a ROOT prompt session: the statements after "root [n]"
    <!-- docs-test: macro -->     a whole macro file (a <!-- verbatim: FILE --> block too)
    python         byte-compiled
    toml / json    parsed
    sh, cmake, text and the like  not code
    <!-- docs-test: fragment -->  C++ or Python that is not meant to compile alone (a call
                                  signature, an excerpt)
    <!-- docs-test: output -->    a block without a language: printed output or file lines

A block without a language and without a marker fails the test, so nothing is skipped by
guessing what it holds.

C++ is compiled by ACLiC in `root.exe -b` after sourcing the checkout's env.sh: the
system's compiler with ROOT's flags and the include path a user of this checkout gets, so
a wrong type, a missing method or a misspelt class fails, as it would in a user's compiled
macro (the interpreter alone would let an undeclared name through as a run-time lookup).
The blocks that become functions are compiled together, as one file of one function each;
only if that file fails is each compiled alone, to tell which blocks fail. Whole macros are
compiled one by one.
"""
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import tomllib
import unittest

SOURCE = os.path.abspath(os.environ.get("FERLAN_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")))
PAGES = sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md"))) + [os.path.join(SOURCE, "README.md")]

CPP = {"cpp", "c++", "C"}
NOT_CODE = {"sh", "bash", "console", "cmake", "text"}
MARKER = re.compile(r"^<!-- docs-test: (\w+) -->$")
VERBATIM = re.compile(r"^<!-- verbatim: \S+ -->$")

# What a macro sees once libFerlan, libVessa and libLormTools are loaded.
PRELUDE = """#include <fstream>
#include <iostream>
#include <memory>
#include <vector>
#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooRealVar.h"
#include "TFile.h"
#include "TString.h"
#include "TSystem.h"
#include "LormAngular.h"
#include "LormCoord.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"
#include "LormPropogator.h"
#include "RooTestPdf.h"
#include "LormFitAnalysis.h"
#include "LormPhaseSpace.h"
#include "LormPlots.h"
#include "LormPullStudy.h"
#include "LormToyMC.h"
"""
CONTEXTS = {
    None: "",
    "fit": "LormPWAPdf &pdf, RooDataSet &data, RooFitResult *result, std::ostream &outStream",
    "registration": "LormPWAPdf &pdf, const char *name, const char *title, RooRealVar &spin, RooRealVar &mass1, "
                    "RooRealVar &width1, RooRealVar &a, RooRealVar &r0, RooRealVar &G1, RooRealVar &G2, "
                    "RooRealVar &rho, RooRealVar &phi, RooRealVar &modetype, RooRealVar &r1, RooRealVar &r2, "
                    "RooRealVar &g1",
    "demo": "DalitzModel &model, RooDataSet &data",
}


class Block:
    def __init__(self, page, line, language, marker, text):
        self.page, self.line, self.language, self.marker, self.text = page, line, language, marker, text

    @property
    def where(self):
        return f"{os.path.relpath(self.page, SOURCE)}:{self.line}"


def blocks(page):
    """The fenced blocks of a page, with the language of the opening fence and the marker on
    the line before it ('macro' for a verbatim block)."""
    with open(page) as f:
        lines = f.read().split("\n")
    found, i = [], 0
    while i < len(lines):
        if lines[i].startswith("```"):
            language = lines[i][3:].strip().split(" ")[0] or None
            before = lines[i - 1].strip() if i > 0 else ""
            m = MARKER.match(before)
            marker = m.group(1) if m else ("macro" if VERBATIM.match(before) else None)
            end = next((k for k in range(i + 1, len(lines)) if lines[k].startswith("```")), None)
            if end is None:
                raise AssertionError(f"{page}:{i + 1}: a code block that is never closed")
            found.append(Block(page, i + 1, language, marker, "\n".join(lines[i + 1:end]) + "\n"))
            i = end
        i += 1
    return found


def cpp_function(block, function):
    """The function a C++ block that is not a whole macro becomes."""
    body = block.text
    if block.marker == "prompt":
        statements = re.findall(r"^root \[\d+\] (.*)$", body, re.M)
        body = "\n".join(s if s.rstrip().endswith((";", "}")) else s + ";" for s in statements) + "\n"
    return f"void {function}({CONTEXTS.get(block.marker, '')})\n{{\n{body}}}\n"


def prelude(blocks):
    """What the functions of these blocks see before them."""
    demo = any(b.marker == "demo" for b in blocks)
    return PRELUDE + (f'#include "{SOURCE}/demo/DalitzModel.C"\n' if demo else "")


def cpp_source(block, function):
    """The file ACLiC compiles for a C++ block alone."""
    if block.marker == "macro":
        return block.text
    return f"{prelude([block])}\n{cpp_function(block, function)}"


def together(named):
    """One file of the functions of the (name, block) pairs."""
    return prelude([b for _, b in named]) + "".join(f"\n{cpp_function(b, name)}" for name, b in named)


def compile_cpp(source, directory, name):
    """(ok, output) of ACLiC on the source, in a fresh root.exe after sourcing env.sh."""
    path = os.path.join(directory, name + ".C")
    with open(path, "w") as f:
        f.write(source)
    driver = os.path.join(directory, f"compile_{name}.C")
    with open(driver, "w") as f:
        f.write(f'void compile_{name}()\n{{\n   for (const char *lib : {{"libFerlan", "libVessa", "libLormTools"}})\n'
                f'      gSystem->Load(lib);\n'
                f'   gSystem->Exit(gSystem->CompileMacro("{path}", "kc") ? 0 : 1);\n}}\n')
    run = subprocess.run(["bash", "-c", 'source "$1/env.sh" && root.exe -b -l -q "$2"', "compile", SOURCE, driver],
                         capture_output=True, text=True, cwd=directory)
    return run.returncode == 0, run.stdout + run.stderr


class DocsBlocks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.blocks = [b for page in PAGES for b in blocks(page)]
        cls.dir = tempfile.mkdtemp(prefix="docs_snippets_")
        cls.cpp = [b for b in cls.blocks if b.language in CPP and b.marker != "fragment"]
        # Two blocks the check must refuse, compiled alongside the guide's.
        cls.broken = {"doc_broken_type": "LormPWAPoint point(\"phsp.dat\");\nint n = point.noSuchMethod();\n",
                      "doc_broken_name": "LormNoSuchClass thing;\n"}
        names = [f"doc_{re.sub(r'[^A-Za-z0-9]', '_', os.path.basename(b.page)[:-3])}_{b.line}" for b in cls.cpp]
        functions = [(name, b) for name, b in zip(names, cls.cpp) if b.marker != "macro"]
        jobs = {name: cpp_source(b, name) for name, b in zip(names, cls.cpp) if b.marker == "macro"}
        jobs.update({name: cpp_source(Block("", 0, "cpp", None, text), name) for name, text in cls.broken.items()})
        jobs["doc_functions"] = together(functions)
        # At most one compiler per core this process may run on (ctest runs other tests beside it).
        cores = len(os.sched_getaffinity(0))
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(4, cores))) as pool:
            def compile_all(items):
                return dict(pool.map(lambda item: (item[0], compile_cpp(item[1], cls.dir, item[0])), items))

            cls.compiled = compile_all(jobs.items())
            ok, output = cls.compiled.pop("doc_functions")
            if ok:
                cls.compiled.update({name: (True, output) for name, _ in functions})
            else:
                cls.compiled.update(compile_all((name, cpp_source(b, name)) for name, b in functions))
        cls.names = dict(zip((b.where for b in cls.cpp), names))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_every_block_says_what_it_is(self):
        for b in self.blocks:
            with self.subTest(block=b.where):
                self.assertIn(b.marker, (None, *CONTEXTS, "prompt", "macro", "fragment", "output"),
                              f"{b.where}: unknown marker")
                if b.language is None:
                    self.assertIn(b.marker, ("output", "fragment"),
                                  f"{b.where}: a block without a language needs <!-- docs-test: output -->")
                elif b.language not in CPP:
                    self.assertIn(b.language, NOT_CODE | {"python", "toml", "json"}, f"{b.where}: unknown language")
                    self.assertIn(b.marker, (None, "fragment", "macro"), f"{b.where}: marker for C++ only")

    def test_cpp_blocks_compile(self):
        self.assertGreaterEqual(len(self.cpp), 4)  # the guide has C++ examples to check
        for b in self.cpp:
            with self.subTest(block=b.where):
                ok, output = self.compiled[self.names[b.where]]
                self.assertTrue(ok, f"{b.where} does not compile:\n{output[-4000:]}")

    def test_a_block_that_does_not_compile_fails(self):
        for name in self.broken:
            with self.subTest(block=name):
                ok, output = self.compiled[name]
                self.assertFalse(ok, output[-2000:])
                self.assertRegex(output, r"error", output[-2000:])

    def test_python_blocks_byte_compile_and_data_blocks_parse(self):
        checked = 0
        for b in self.blocks:
            if b.marker == "fragment":
                continue
            with self.subTest(block=b.where):
                if b.language == "python":
                    compile(b.text, b.where, "exec")
                elif b.language == "toml":
                    tomllib.loads(b.text)
                elif b.language == "json":
                    json.loads(b.text)
                else:
                    continue
                checked += 1
        self.assertGreaterEqual(checked, 3)
        with self.assertRaises(SyntaxError):
            compile("def run(:\n", "broken", "exec")


if __name__ == "__main__":
    unittest.main()
