"""Samples in ROOT files from PyROOT: a tree as an analyst writes it with RDataFrame (compressed,
Float_t and Double_t columns of other names) reads through the library's one reader as the
numbers RDataFrame holds, and an RNTuple is named as what it is, not read."""
import os
import shutil
import tempfile
import unittest

import ROOT

ROOT.gSystem.Load("libFerlan")

NAMES = ["E_K", "px_K", "py_K", "pz_K", "E_pi", "px_pi", "py_pi", "pz_pi", "E_eta", "px_eta", "py_eta", "pz_eta",
         "w"]
SAMPLE = ["p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34", "weight"]


class TreeSamples(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tree samples ")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_an_rdataframe_snapshot_reads_as_its_numbers(self):
        path = os.path.join(self.dir, "ana.root")
        df = ROOT.RDataFrame(30000)  # several clusters and baskets a column
        for i, name in enumerate(NAMES):
            kind = "float" if i % 3 == 0 else "double"  # some columns Float_t
            df = df.Define(name, f"({kind})(0.25 + 1e-3 * rdfentry_ + {i} * 0.1 + 1.0 / (7 + rdfentry_))")
        df.Snapshot("cands", path, NAMES)
        source = path + ":cands?" + ",".join(f"{s}={n}" for s, n in zip(SAMPLE, NAMES))
        read = ROOT.LormEventSample.read(source, ROOT.LormEventSample.kWeighted)
        self.assertTrue(read.usable(), str(read.refusal))
        events = read.events
        self.assertEqual(events.size(), 30000)
        columns = ROOT.RDataFrame("cands", path).AsNumpy(NAMES)
        for i, name in enumerate(NAMES):
            for e in (0, 1, 4095, 4096, 17777, 29999):
                got = events.particle(i // 4, e)[i % 4] if i < 12 else events.weight(e)
                self.assertEqual(got, float(columns[name][e]), f"{name} entry {e}")

    def test_an_rntuple_is_named_not_read(self):
        path = os.path.join(self.dir, "nt.root")
        model = ROOT.RNTupleModel.Create()
        for name in SAMPLE:
            model.MakeField["double"](name)
        with ROOT.RNTupleWriter.Recreate(model, "events", path) as writer:
            entry = writer.CreateEntry()
            for name in SAMPLE:
                entry[name] = 0.5
            writer.Fill(entry)
        for source, said in ((path, f'the sample "{path}" holds no TTree (an RNTuple is not read as a sample)'),
                             (path + ":events", f'the sample "{path}" holds "events" as a ROOT::RNTuple, not a TTree')):
            read = ROOT.LormEventSample.read(source, ROOT.LormEventSample.kWeighted)
            self.assertFalse(read.usable())
            self.assertEqual(str(read.refusal), said)


if __name__ == "__main__":
    unittest.main()
