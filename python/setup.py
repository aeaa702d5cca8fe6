"""Builds the extension dorvak._dorvak with the project's CMake build.

The C++ sources live one folder up, so this builds from a source tree (pip install of this
folder), not from an sdist.
"""
import os
import re
import subprocess
import sys
from pathlib import Path

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(dorvak VERSION ([0-9.]+)", text)[1]


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build),
                        "-DCMAKE_BUILD_TYPE=Release",
                        "-DDORVAK_BUILD_TESTS=OFF", "-DDORVAK_BUILD_MEX=OFF",
                        "-DDORVAK_BENCH=OFF", "-DDORVAK_BUILD_PYTHON=ON",
                        f"-DPython_EXECUTABLE={sys.executable}",
                        f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_dorvak",
                        "-j", str(os.cpu_count() or 2)], check=True)
        built = next((build / "python" / "dorvak").glob("_dorvak*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(
    version=project_version(),
    packages=["dorvak"],
    package_data={"dorvak": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("dorvak._dorvak", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
