"""The notebooks of examples/notebooks run from their first cell to their
last in a Jupyter kernel (python3-nbclient, python3-ipykernel), failing on
any error; what they show is the module's own (a reduction's figure)."""

import os

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")

NOTEBOOKS = sorted((SOURCE_DIR / "examples" / "notebooks").glob("*.ipynb"))


@pytest.mark.parametrize("path", NOTEBOOKS, ids=[p.stem for p in NOTEBOOKS])
def test_the_notebook_runs_to_its_end(path, monkeypatch):
    # The kernel finds the programs and the module as a user's shell does
    # after the README's first command.
    monkeypatch.setenv("PATH", str(BUILD_DIR / "bin") + os.pathsep + os.environ["PATH"])
    monkeypatch.setenv("PYTHONPATH", str(BUILD_DIR / "python"))
    notebook = nbformat.read(path, as_version=4)
    client = nbclient.NotebookClient(notebook, timeout=300, kernel_name="python3",
                                     resources={"metadata": {"path": str(path.parent)}})
    client.execute()
    shown = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in shown if o.output_type == "error"]
    # a reduction shows its table and its figure
    pages = [o["data"]["text/html"] for o in shown if "text/html" in o.get("data", {})]
    assert any("<table><caption>" in page and "data:image/png;base64," in page for page in pages)
