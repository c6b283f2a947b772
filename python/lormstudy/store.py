"""The output folder of a study: results appended as they arrive, and continued later.

    study.json    what the study is (kind, config, columns, sample digests)
    results.csv   one line per task, written and flushed to disk as each result arrives
    results.root  the same records as the TTree named after the kind ("toys", "starts"),
                  saved after each record so a stopped study leaves a readable file

The CSV is the journal: on resume its complete lines are the tasks done (a line cut off
by a stop is dropped) and the ROOT file is rebuilt from them. When the study is complete
both files are rewritten in task order, so they do not depend on the order of arrival.
Numbers are written with Python's shortest exact form, so reading a CSV back gives the
same doubles bit for bit.
"""
import array
import json
import math
import os

from . import fit

CSV, TREE_FILE, META = "results.csv", "results.root", "study.json"


class StudyError(RuntimeError):
    """A study that cannot start or go on; the message says why."""


def _format(value, is_int):
    return str(int(value)) if is_int else repr(float(value))


def read_csv(path, columns):
    """Complete records of a results file, in file order. A last line without its line end
    (cut off by a stop) is dropped; anything else malformed is an error."""
    with open(path) as f:
        text = f.read()
    lines = text.split("\n")
    if lines and lines[-1] != "":
        lines.pop()  # cut off mid-write
    lines = [ln for ln in lines if ln]
    if not lines or lines[0].split(",") != columns:
        raise StudyError(f"{path}: its columns are not those of this study")
    records = []
    for n, line in enumerate(lines[1:], start=2):
        fields = line.split(",")
        if len(fields) != len(columns):
            raise StudyError(f"{path}:{n}: {len(fields)} fields where {len(columns)} are expected")
        try:
            records.append({c: int(v) if c in fit.INT_COLUMNS else float(v) for c, v in zip(columns, fields)})
        except ValueError:
            raise StudyError(f"{path}:{n}: not a number in '{line}'") from None
    return records


class TreeWriter:
    """The records as a TTree of one branch per column (Long64_t or Double_t)."""

    def __init__(self, path, name, columns):
        R = fit.root()
        self.file = R.TFile.Open(str(path), "RECREATE")
        if not self.file or self.file.IsZombie():
            raise StudyError(f"cannot write {path}")
        self.tree = R.TTree(name, f"lorm-study {name}: one entry per task")
        self.tree.SetDirectory(self.file)
        self.buffers = {}
        for c in columns:
            is_int = c in fit.INT_COLUMNS
            self.buffers[c] = array.array("q" if is_int else "d", [0])
            self.tree.Branch(c, self.buffers[c], f"{c}/{'L' if is_int else 'D'}")

    def fill(self, record, save=True):
        for c, buf in self.buffers.items():
            buf[0] = record.get(c, math.nan)
        self.tree.Fill()
        if save:
            self.tree.AutoSave("SaveSelf")

    def close(self):
        self.file.cd()
        self.tree.Write("", fit.root().TObject.kOverwrite)
        self.file.Close()


class ResultStore:
    def __init__(self, out_dir, config, columns, resume, titles=None):
        self.dir = os.path.abspath(out_dir)
        self.config, self.columns = config, columns
        # titles: the columns' names in physics notation, for the tables written afterwards
        self.meta = {"kind": config.kind, "config": json.loads(config.canonical()), "columns": columns,
                     "titles": titles or {}, "samples": None}
        meta_path = os.path.join(self.dir, META)
        records = []
        if os.path.exists(meta_path):
            if not resume:
                raise StudyError(f"{self.dir} holds a study already: continue it with --resume, "
                                 f"or choose another output folder")
            with open(meta_path) as f:
                old = json.load(f)
            if {k: old.get(k) for k in ("kind", "config", "columns")} != {k: self.meta[k] for k in
                                                                        ("kind", "config", "columns")}:
                raise StudyError(f"{self.dir} holds a study of another config; --resume needs the same one")
            self.meta["samples"] = old.get("samples")
            if os.path.exists(self.path(CSV)):
                records = read_csv(self.path(CSV), columns)
        os.makedirs(self.dir, exist_ok=True)
        self.records = {}
        for r in records:
            self.records.setdefault(r["index"], r)
        self._write_meta()
        self._rewrite(sorted(self.records.values(), key=lambda r: r["index"]), keep_open=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    @property
    def samples(self):
        return self.meta["samples"]

    def set_samples(self, digest):
        self.meta["samples"] = digest
        self._write_meta()

    def _write_meta(self):
        tmp = self.path(META + ".tmp")
        with open(tmp, "w") as f:
            json.dump(self.meta, f, indent=1, sort_keys=True)
            f.write("\n")
        os.replace(tmp, self.path(META))

    def _line(self, record):
        return ",".join(_format(record.get(c, math.nan), c in fit.INT_COLUMNS) for c in self.columns) + "\n"

    def _rewrite(self, records, keep_open):
        """Both files anew from the given records, each replaced in one step."""
        tmp = self.path(CSV + ".tmp")
        with open(tmp, "w") as f:
            f.write(",".join(self.columns) + "\n")
            f.writelines(self._line(r) for r in records)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, self.path(CSV))
        tree = TreeWriter(self.path(TREE_FILE + ".tmp"), self.config.kind, self.columns)
        for r in records:
            tree.fill(r, save=False)
        if keep_open:
            tree.tree.AutoSave("SaveSelf")
            os.replace(self.path(TREE_FILE + ".tmp"), self.path(TREE_FILE))
            self.tree = tree
            self.csv = open(self.path(CSV), "a")
        else:
            tree.close()
            os.replace(self.path(TREE_FILE + ".tmp"), self.path(TREE_FILE))

    def done(self):
        return set(self.records)

    def append(self, record):
        """Records a result; False (and nothing written) for a task already recorded."""
        if record["index"] in self.records:
            return False
        self.records[record["index"]] = record
        self.csv.write(self._line(record))
        self.csv.flush()
        os.fsync(self.csv.fileno())
        self.tree.fill(record)
        return True

    def close(self, complete):
        """Ends the run; a complete study gets both files in task order."""
        self.csv.close()
        self.tree.close()
        if complete:
            self._rewrite(self.sorted(), keep_open=False)

    def sorted(self):
        return [self.records[i] for i in sorted(self.records)]
