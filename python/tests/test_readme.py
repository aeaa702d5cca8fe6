import textwrap
from pathlib import Path

import numpy as np

README = Path(__file__).parents[2] / "README.md"


def python_example():
    """The indented code block of the README's Python section that imports dorvak."""
    section = README.read_text().split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    blocks, block = [], []
    for line in section.split("\n") + [""]:
        if line.startswith("    ") or (block and not line.strip()):
            block.append(line)
        elif block:
            blocks.append(textwrap.dedent("\n".join(block)))
            block = []
    return next(b for b in blocks if "import dorvak" in b)


def test_readme_example_runs_and_finds_its_pose(capsys):
    ns = {}
    exec(compile(python_example(), str(README), "exec"), ns)
    assert "candidates" in capsys.readouterr().out
    c, k = ns["candidates"], ns["k"]
    assert np.allclose(c.v[k], [0.05, -0.02, 0.01], atol=1e-8)
    assert np.allclose(c.w[k], [0.1, 0.05, -0.08], atol=1e-8)
    assert np.allclose(c.t[k], [0.02, 0.01, -0.03], atol=1e-8)
    assert np.allclose(c.C[k], [0.3, -0.2, 0.5], atol=1e-8)
