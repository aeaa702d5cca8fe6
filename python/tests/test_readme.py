import re
from pathlib import Path

import numpy as np

ROOT = Path(__file__).parents[2]


def example(path, capsys):
    """Runs the one Python block of a Markdown file; returns its names and its printout."""
    blocks = re.findall(r"^```python\n(.*?)^```$", path.read_text(), re.S | re.M)
    assert len(blocks) == 1
    ns = {}
    exec(compile(blocks[0], str(path), "exec"), ns)
    return ns, capsys.readouterr().out


def test_readme_example_finds_the_camera_and_every_true_match(capsys):
    ns, out = example(ROOT / "README.md", capsys)
    # The README shows the whole printout, in the block after the example.
    shown = re.findall(r"^```python\n.*?^```\n\n[^\n]*\n\n```text\n(.*?)^```$",
                       (ROOT / "README.md").read_text(), re.S | re.M)
    assert shown == [out]
    pose = ns["pose"]
    assert not pose.inliers[:20].any() and pose.inliers[20:].all()
    assert np.allclose(pose.R, np.eye(3), atol=1e-9, rtol=0)
    assert np.allclose(pose.C, 0, atol=1e-9, rtol=0)


def test_solver_example_finds_its_pose(capsys):
    ns, out = example(ROOT / "docs" / "solver.md", capsys)
    assert "candidates" in out
    c, k = ns["candidates"], ns["k"]
    assert np.allclose(c.v[k], [0.05, -0.02, 0.01], atol=1e-6, rtol=0)
    assert np.allclose(c.w[k], [0.1, 0.05, -0.08], atol=1e-6, rtol=0)
    assert np.allclose(c.t[k], [0.02, 0.01, -0.03], atol=1e-6, rtol=0)
    assert np.allclose(c.C[k], [0.3, -0.2, 0.5], atol=1e-6, rtol=0)


def test_camera_example_starts_from_pixels(capsys, monkeypatch):
    monkeypatch.chdir(ROOT)  # it reads examples/camera_points.csv
    ns, out = example(ROOT / "docs" / "camera.md", capsys)
    pose = ns["pose"]
    assert pose.ok and pose.inliers.sum() == 70 and pose.camera.readout == "rows"
    assert np.allclose(-pose.R.T @ pose.C, [0.0874, 4.7310, -5.1585], atol=0.01, rtol=0)
    assert np.allclose(np.degrees(pose.w) * 720, [-18.23, -8.14, -1.12], atol=0.3, rtol=0)
