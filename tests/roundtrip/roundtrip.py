"""python3 roundtrip.py write|read <case> <file>.root: the round trip of roundtrip.C, with
the file written and read by PyROOT: the case builds its objects (C++), Python stores each
under its name, or opens the file and takes every object out of it; the figures are the
case's probe, compared as roundtrip.C compares them. Exit status 0 when all agree."""
import os
import sys

import ROOT

HERE = os.path.dirname(os.path.abspath(__file__))


def load_case(name):
    if ROOT.gROOT.ProcessLine(f".L {HERE}/cases/{name}.C") != 0:
        sys.exit(f"roundtrip.py: cannot load case {name}")
    if not ROOT.RoundTrip.findCase(name):
        sys.exit(1)


def write(name, path):
    store = ROOT.RoundTrip.Store()
    ROOT.RoundTrip.build(name, store)
    out = ROOT.TFile(path, "RECREATE")
    for item in store.named():
        out.WriteTObject(item.second, str(item.first))
    out.Close()
    probes = ROOT.RoundTrip.Probes()
    ROOT.RoundTrip.probe(name, store.named(), probes)
    ROOT.RoundTrip.saveFigures(probes, path)
    print(f"roundtrip.py: {probes.all().size()} figures of {store.named().size()} objects written to {path}")
    return 0 if probes.all().size() and not probes.failures().size() else 1


def read(name, path):
    infile = ROOT.TFile.Open(path)
    objects = ROOT.RoundTrip.Objects()
    for key in infile.GetListOfKeys():
        obj = infile.Get(key.GetName())
        ROOT.SetOwnership(obj, False)  # a reader's objects live until the process ends
        objects[key.GetName()] = obj
    probes = ROOT.RoundTrip.Probes()
    ROOT.RoundTrip.probe(name, objects, probes)
    return ROOT.RoundTrip.compare(probes, path) + probes.failures().size()


if __name__ == "__main__":
    mode, name, path = sys.argv[1:4]
    load_case(name)
    sys.exit(1 if {"write": write, "read": read}[mode](name, path) else 0)
