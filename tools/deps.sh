#!/usr/bin/env bash
# Installs the Debian packages a component needs, when they are missing.
#   tools/deps.sh COMPONENT...
# As root, missing packages are installed with apt-get; otherwise the script stops and names
# the exact command to run. This is the only place that lists packages: a new component adds
# a function below and is named by the Makefile target that needs it.
set -euo pipefail

# One function per component; each prints its packages.
pkgs_core()   { echo g++ cmake make libeigen3-dev libgtest-dev python3; }
pkgs_bench()  { echo libbenchmark-dev libopencv-dev; }
# The tests that check the camera model against OpenCV's (the library links no OpenCV).
pkgs_opencv() { echo libopencv-dev; }
pkgs_eval()   { echo libopencv-dev python3-matplotlib python3-numpy; }
# clang with its sanitizer and libFuzzer runtimes; llvm for llvm-symbolizer (readable reports).
pkgs_sanitize() { echo clang libclang-rt-14-dev llvm; }
pkgs_memcheck() { echo valgrind; }
# The Octave plug-in (mkoctfile is in octave-dev) and octave-cli for its tests and the demo.
pkgs_octave() { echo octave octave-dev; }
# python3-opencv: the lens models checked against cv2 itself.
pkgs_python() { echo python3-dev python3-numpy python3-pytest pybind11-dev python3-pybind11 python3-opencv; }
# The Python tests that spread frames over a dask cluster of worker processes.
pkgs_dask()   { echo python3-distributed; }
# pip install of the Python module into a virtual environment.
pkgs_python_install() { echo python3-venv python3-pip python3-setuptools python3-wheel; }
# The 64-bit Windows plug-in: the cross compiler of the win32 thread model (the one
# cmake/mingw-w64.cmake names), dlltool and objdump, and wine to test it.
pkgs_windows() { echo g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64; }

missing=()
for component in "$@"; do
  fn="pkgs_${component}"
  if ! declare -F "$fn" >/dev/null; then
    echo "tools/deps.sh: unknown component '$component'" >&2
    exit 2
  fi
  for p in $("$fn"); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"; }
# A package that apt does not know yet needs a fresh package list first.
for p in "${missing[@]}"; do
  if ! apt-cache show "$p" >/dev/null 2>&1; then
    apt_get update
    break
  fi
done
echo "Installing: ${missing[*]}"
if ! apt_get install --no-install-recommends "${missing[@]}"; then
  apt_get update
  apt_get install --no-install-recommends "${missing[@]}"
fi
