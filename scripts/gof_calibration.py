#!/usr/bin/env python3
"""Calibration of the goodness-of-fit p-value by toys of the default Dalitz model.

For each data size, toys are generated from demo/DalitzModel.C at its true values, each is
fitted from there and LormFitAnalysis::goodnessOfFit is taken at the fit (demo/analysisStudy.C,
mode "pulls"). The table gives, per size, the mean chi2/ndf, the fractions of toys with
p < 0.01 and p < 0.05 (a calibrated p-value gives 1 % and 5 %), the mean of chi2 - ndf (the part
of the floated parameters' degrees of freedom that the unbinned fit does not take out:
bins - 1 - ndf would be all of them), and the Kolmogorov-Smirnov
p-value of the toys' p-values against the uniform distribution.

The toys run in separate ROOT processes, at most --jobs at a time. Needs a built tree and
env.sh sourced:

    source env.sh && python3 scripts/gof_calibration.py --toys 200 --sizes 1000,5000 --jobs 6
"""
import argparse
import math
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]
LINE = re.compile(r"^toy (\d+) status (-?\d+) chi2 (\S+) ndf (-?\d+) p (\S+)")


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def samples(out, phsp_events, seed):
    """The normalisation sample (weighted) and a small fit-fraction sample, as the demo makes them."""
    for name, extra, n in (("phsp.dat", [], phsp_events), ("flat.dat", ["-u"], 20000)):
        if not (out / name).exists():
            run(["lorm-phsp", "-q", "-n", str(n), "-s", str(seed + len(extra)), "-o", str(out / name)] + extra)


def chunk(out, size, first_seed, toys):
    """One ROOT process: toys of size events from its own seed; the lines it wrote."""
    result = out / f"toys_{size}_{first_seed}.txt"
    macro = f'{TOP}/demo/analysisStudy.C("{out}", "{result}", {toys}, {size}, {first_seed}, "pulls", 0)'
    run(["root.exe", "-b", "-q", "-l", macro])
    return result.read_text().splitlines()


def ks_uniform(values):
    """Kolmogorov-Smirnov p-value of values against the uniform distribution on [0, 1]."""
    import ROOT
    v = sorted(values)
    n = len(v)
    d = max(max((i + 1) / n - x, x - i / n) for i, x in enumerate(v))
    return ROOT.TMath.KolmogorovProb(d * math.sqrt(n))


def summary(size, lines):
    rows = [LINE.match(s) for s in lines]
    fits = [(float(m[3]), int(m[4]), float(m[5])) for m in rows if m and m[2] == "0" and not math.isnan(float(m[5]))]
    n = len(fits)
    ratio = [c / k for c, k, _ in fits]
    mean = sum(ratio) / n
    err = math.sqrt(sum((r - mean) ** 2 for r in ratio) / (n - 1) / n)
    lost = [c - k for c, k, _ in fits]
    lost_mean = sum(lost) / n
    lost_err = math.sqrt(sum((x - lost_mean) ** 2 for x in lost) / (n - 1) / n)
    ps = [p for *_, p in fits]

    def fraction(cut):
        f = sum(p < cut for p in ps) / n
        return f"{100 * f:4.1f} +- {100 * math.sqrt(max(f * (1 - f), 1 / n) / n):3.1f} %"

    ndf = sorted(k for _, k, _ in fits)
    return (f"{size:6d} {n:5d} {ndf[0]:>4d}-{ndf[-1]:<4d} {mean:7.3f} +- {err:5.3f} {fraction(0.01):>14s} "
            f"{fraction(0.05):>14s} {lost_mean:6.1f} +- {lost_err:3.1f} {ks_uniform(ps):8.3f}")


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--toys", type=int, default=200, help="toys per size (default 200)")
    p.add_argument("--sizes", default="1000,5000", help="events per toy, comma-separated (default 1000,5000)")
    p.add_argument("--phsp", type=int, default=400000, help="normalisation sample (default 400000, as make demo)")
    p.add_argument("--jobs", type=int, default=6, help="ROOT processes at a time (default 6)")
    p.add_argument("--seed", type=int, default=1, help="first seed (default 1)")
    p.add_argument("-o", "--output", default="gof-calibration", help="work folder (default gof-calibration)")
    args = p.parse_args(argv)
    out = Path(args.output).resolve()
    out.mkdir(parents=True, exist_ok=True)
    samples(out, args.phsp, args.seed)
    sizes = [int(s) for s in args.sizes.split(",")]
    per_chunk = math.ceil(args.toys / args.jobs)
    work = []  # (size, seed, toys); the macro seeds toy t of a chunk with seed * 100000 + t
    for size in sizes:
        for c, first in enumerate(range(0, args.toys, per_chunk)):
            work.append((size, args.seed + 1000 * size + c, min(per_chunk, args.toys - first)))
    with ThreadPoolExecutor(args.jobs) as pool:
        done = list(pool.map(lambda w: (w[0], chunk(out, *w)), work))
    print(f"{'events':>6s} {'toys':>5s} {'ndf':>9s} {'<chi2/ndf>':>15s} {'p < 0.01':>14s} {'p < 0.05':>14s} "
          f"{'<chi2 - ndf>':>12s} {'KS p':>8s}")
    for size in sizes:
        print(summary(size, [line for s, lines in done if s == size for line in lines]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
