# The two commands: `make demo` (the main job) and `make test` (everything, through CTest).
# Each target first installs what a fresh Debian 12 machine lacks (tools/deps.sh).

MAKEFLAGS += --no-print-directory

BUILD ?= build
JOBS  ?= $(shell nproc)
# Components whose packages `make test` needs; see tools/deps.sh.
TEST_DEPS := core octave python windows
# The interpreter the Python module is built and tested for: Debian's, which has NumPy.
PYTHON ?= /usr/bin/python3
# The 64-bit Windows build: a CMake tree of its own, cross-compiled from the same sources.
WINDOWS := $(BUILD)/windows

.PHONY: all deps configure build mex mexw64 test demo clean

all: build

deps:
	bash tools/deps.sh $(TEST_DEPS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PYTHON) -DDORVAK_BUILD_PYTHON=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The plug-ins: build/octave/dorvak_mex.mex and build/linux/dorvak_mex.mexa64 (with its host).
mex: configure
	cmake --build $(BUILD) -j $(JOBS) --target dorvak_mex_octave dorvak_mex_linux mex_host

# build/windows/dorvak_mex.mexw64, with its own stand-in libmx.dll, libmex.dll and host.exe.
mexw64:
	bash tools/deps.sh core windows
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DDORVAK_BUILD_TESTS=OFF
	cmake --build $(WINDOWS) -j $(JOBS) --target dorvak_mex_windows mex_host

test: build mexw64
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target dorvak_mex_octave
	octave-cli -q -H --path $(BUILD)/octave examples/demo.m

clean:
	rm -rf $(BUILD)
