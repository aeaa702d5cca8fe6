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

.PHONY: all deps configure build mex mexw64 test demo clean bench eval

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

# Speed and heap use per call (Google Benchmark); results also in $(BUILD)/bench/results.json.
bench:
	bash tools/deps.sh $(TEST_DEPS) bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DDORVAK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target dorvak_bench
	$(BUILD)/bench/dorvak_bench --benchmark_out=$(BUILD)/bench/results.json \
	  --benchmark_out_format=json --benchmark_repetitions=3 $(BENCH_FLAGS)
	python3 bench/perf_table.py $(BUILD)/bench/results.json

# Numerical stability and rolling-shutter accuracy: CSV and PNG under docs/.
# EVAL_FLAGS passes options through, e.g. EVAL_FLAGS='--scale 0.01' for a quick look.
eval:
	bash tools/deps.sh $(TEST_DEPS) bench eval
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DDORVAK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target dorvak_eval
	$(BUILD)/bench/dorvak_eval --out docs $(EVAL_FLAGS)
	/usr/bin/python3 bench/plot_eval.py docs $(EVAL_FLAGS)

clean:
	rm -rf $(BUILD)
