import re
from pathlib import Path

import numpy as np

README = Path(__file__).parents[2] / "README.md"


def test_readme_example_runs_and_finds_its_pose(capsys):
    blocks = re.findall(r"^```python\n(.*?)^```$", README.read_text(), re.S | re.M)
    assert len(blocks) == 1
    ns = {}
    exec(compile(blocks[0], str(README), "exec"), ns)
    assert "candidates" in capsys.readouterr().out
    c, k = ns["candidates"], ns["k"]
    assert np.allclose(c.v[k], [0.05, -0.02, 0.01], atol=1e-6, rtol=0)
    assert np.allclose(c.w[k], [0.1, 0.05, -0.08], atol=1e-6, rtol=0)
    assert np.allclose(c.t[k], [0.02, 0.01, -0.03], atol=1e-6, rtol=0)
    assert np.allclose(c.C[k], [0.3, -0.2, 0.5], atol=1e-6, rtol=0)
