"""The example configs under demo/studies/ are configs lorm-study takes, and the background
model's macro runs as a study's model: toys drawn with the PDF's own background, the
purity floated and pulled like any parameter."""
import glob
import os

import pytest

from lormstudy import config as cfg
from conftest import serial_run, small

SOURCE = os.environ.get("FERLAN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
STUDIES = os.path.join(SOURCE, "demo", "studies")
CONFIGS = sorted(glob.glob(os.path.join(STUDIES, "*.toml")))


@pytest.mark.parametrize("path", CONFIGS, ids=os.path.basename)
def test_every_example_config_is_taken(path):
    table = cfg.read_file(path)
    kinds = [k for k in cfg.KINDS if k in table]
    assert kinds, f"{path} has no table of a kind of study"
    for kind in kinds:
        config = cfg.load(path, kind)
        if config.model_kind == "macro":
            assert os.path.isfile(config.model), config.model


def test_the_background_model_through_a_study(tmp_path):
    table = small("toys", count=2, model=os.path.join(STUDIES, "background_model.C"),
                  floated=["purity", "rhoKst", "phiKst"])
    text, ok = serial_run(table, "toys", tmp_path / "toys")
    assert ok, text
    rows = {line.split()[0]: line.split() for line in text.splitlines() if line.startswith("  ")}
    assert {"purity", "rhoKst", "phiKst"} <= set(rows), text
    assert rows["purity"][1] == "2" and float(rows["purity"][2]) == 0.92, text
