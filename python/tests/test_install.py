"""pip install of the package into a fresh virtual environment.

This builds the whole library once more, so it runs only when asked for:
DORVAK_TEST_PIP_INSTALL=1 make test (needs tools/deps.sh python_install).
"""
import os
import subprocess
import sys
from pathlib import Path

import pytest

PACKAGE = Path(__file__).parents[1]

CHECK = """
import numpy as np, dorvak
assert dorvak.__file__.startswith(%r)
X = np.arange(18.0).reshape(6, 3) ** 1.5 + [0, 0, 6]
u = np.linspace(-0.2, 0.2, 12).reshape(6, 2)
c = dorvak.solve(X, u, 0.1)
print(len(c), *np.hstack([c.v, c.w, c.t, c.C]).ravel().tolist())
"""


@pytest.mark.skipif(os.environ.get("DORVAK_TEST_PIP_INSTALL") != "1",
                    reason="set DORVAK_TEST_PIP_INSTALL=1 to build and install with pip")
def test_pip_install_into_a_venv(tmp_path):
    clean = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    py = venv / "bin" / "python"
    subprocess.run([str(py), "-m", "pip", "install", "-q", "--no-build-isolation",
                    "--no-deps", str(PACKAGE)], check=True, cwd=tmp_path, env=clean)
    site = subprocess.run([str(py), "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                          check=True, capture_output=True, text=True, env=clean).stdout.strip()
    installed = subprocess.run([str(py), "-c", CHECK % site], check=True, capture_output=True,
                               text=True, cwd=tmp_path, env=clean).stdout
    here = subprocess.run([sys.executable, "-c", CHECK % ""], check=True, capture_output=True,
                          text=True, cwd=tmp_path).stdout
    assert installed == here
