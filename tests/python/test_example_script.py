"""The example script runs headless and draws a real figure."""

import os
import subprocess
import sys

import matplotlib.image
import numpy as np

import chiextract

from conftest import SOURCE_DIR

SCRIPT = SOURCE_DIR / "examples" / "python" / "reduce_series.py"


def test_reduce_series_writes_a_drawn_png(tmp_path):
    out = tmp_path / "series.png"
    # the module under test, wherever this run imported it from
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(chiextract.__file__)))
    env = dict(os.environ, MPLBACKEND="Agg",
               PYTHONPATH=os.pathsep.join([package_root, os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, str(SCRIPT), "-o", str(out), "--threads", "2"],
                          cwd=tmp_path, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert "8 of 8 spectra reduced" in done.stdout
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    image = matplotlib.image.imread(out)
    height, width = image.shape[:2]
    assert width > 1000 and height > 1500
    rgb = image[..., :3]
    drawn = np.any(rgb < 0.95, axis=-1)
    assert 0.03 < drawn.mean() < 0.6  # lines and labels, not a blank or a filled page
    # the curves' colours: background red (C3), chi(k) blue (C0), |FT| orange (C1)
    for colour in ([0.839, 0.153, 0.157], [0.122, 0.467, 0.706], [1.0, 0.498, 0.055]):
        assert (np.abs(rgb - colour).max(axis=-1) < 0.05).sum() > 500, colour
    # every row of panels holds drawing: no spectrum left out
    rows = np.array_split(drawn, 8, axis=0)
    assert all(r.mean() > 0.02 for r in rows)
