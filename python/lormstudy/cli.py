"""The lorm-study command."""
import argparse
import os
import sys

from . import config as cfg

DESCRIPTION = """\
Toy studies, multi-start fits, toy significances and likelihood scans of an amplitude
model (the demo model, one a macro of yours builds, or one saved in a workspace) on a Dask
cluster: one task per toy, start or grid point, results appended to OUTPUT/results.csv and
OUTPUT/results.root as they arrive.

  toys    each task generates a toy from the model (seed from the study seed and the task
          index) and fits it from the true values; at the end the pull table and plots
          of the parameters and of the fit fractions
  starts  each task fits the study's one toy data set from random starting values (phases
          uniform in (-pi, pi], magnitudes in the configured range); at the end the table
          of distinct minima
  significance
          the observed data are fitted with and without one component; each task generates
          a toy without it and fits it both ways; at the end the p-value of the observed
          Delta(-2 ln L) from the toys, its Z and Wilks' value beside it
  scan    each task refits the data with one or two parameters fixed at a point of a grid;
          at the end the Delta(-2 ln L) curve or contours and the 68 %/95 % intervals

CONFIG is a .toml or .json file; docs/studies.md describes its keys."""


def parser():
    p = argparse.ArgumentParser(prog="lorm-study", description=DESCRIPTION,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kind", choices=cfg.KINDS, help="the kind of study")
    p.add_argument("config", help="the study's config file (.toml or .json)")
    p.add_argument("-o", "--output", help="output folder (default: the config's name without extension, "
                                          "plus _ and the kind, in the current folder)")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N",
                       help="single-threaded worker processes of the local cluster (default: one per core)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="run on an existing Dask cluster, e.g. tcp://host:8786")
    p.add_argument("--resume", action="store_true",
                   help="continue the study in OUTPUT: run only the tasks that have no record yet")
    p.add_argument("--table", choices=("latex", "markdown"),
                   help="also write the summary as a table for a paper (OUTPUT/pulls.tex, minima.md, ...), "
                        "numbers rounded to their errors")
    return p


def write_paper_table(out, fmt):
    """The --table option: the finished study's summary as a LaTeX or Markdown table."""
    from . import summary
    from .store import StudyError
    try:
        return summary.paper_table(out, fmt), True
    except (OSError, StudyError) as e:
        return f"lorm-study: no {fmt} table: {e}\n", False


def main(argv=None):
    args = parser().parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser().error("--workers must be at least 1")
    try:
        config = cfg.load(args.config, args.kind)
    except cfg.ConfigError as e:
        print(f"lorm-study: {e}", file=sys.stderr)
        return 2
    out = args.output or os.path.splitext(os.path.basename(args.config))[0] + "_" + args.kind
    from .runner import run
    from .store import StudyError
    try:
        text, ok = run(config, out, workers=args.workers, scheduler=args.scheduler, resume=args.resume)
    except (cfg.ConfigError, StudyError) as e:
        print(f"lorm-study: {e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(f"\nlorm-study: stopped; the records so far are in {out}: continue with --resume", file=sys.stderr)
        return 130
    if args.table:
        line, written = write_paper_table(out, args.table)
        text, ok = text + line, ok and written
    print(text, end="")
    return 0 if ok else 1
