# The two commands: `make demo` (the main job) and `make test` (everything, through CTest).
# Each target first installs what a fresh Debian 12 machine lacks (tools/deps.sh).

MAKEFLAGS += --no-print-directory

BUILD ?= build
JOBS  ?= $(shell nproc)
# Components whose packages `make test` needs; see tools/deps.sh.
TEST_DEPS := core opencv octave python dask windows
# The interpreter the Python module is built and tested for: Debian's, which has NumPy.
PYTHON ?= /usr/bin/python3
# The 64-bit Windows build: a CMake tree of its own, cross-compiled from the same sources.
WINDOWS := $(BUILD)/windows

.PHONY: all deps configure build mex mexw64 octave-package test demo clean bench eval sanitize fuzz memcheck

all: build

deps:
	bash tools/deps.sh $(TEST_DEPS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PYTHON) -DDORVAK_BUILD_PYTHON=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The plug-ins dorvak_mex, dorvak_ransac, dorvak_project and dorvak_refine: build/octave/NAME.mex and build/linux/NAME.mexa64
# (with the host), each with its help text NAME.m.
PLUGINS := dorvak_mex dorvak_ransac dorvak_project dorvak_refine
mex: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PLUGINS:%=%_octave) $(PLUGINS:%=%_linux) \
	  $(PLUGINS:%=%_help) mex_host

# build/windows/NAME.mexw64 and NAME.m, with its own stand-in libmx.dll, libmex.dll and host.exe.
mexw64:
	bash tools/deps.sh core windows
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DDORVAK_BUILD_TESTS=OFF
	cmake --build $(WINDOWS) -j $(JOBS) --target $(PLUGINS:%=%_windows) $(PLUGINS:%=%_help) mex_host

# $(BUILD)/dorvak-VERSION.tar.gz: pkg install $(BUILD)/dorvak-VERSION.tar.gz; pkg load dorvak
octave-package: configure
	cmake --build $(BUILD) -j $(JOBS) --target octave_package

test: build mexw64
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target dorvak_mex_octave
	octave-cli -q -H --path $(BUILD)/octave examples/demo.m

# Speed and heap use per call (Google Benchmark); results also in $(BUILD)/bench/results.json.
# Then the Python call against the C++ one on the same points (bench/python_call.py).
bench:
	bash tools/deps.sh $(TEST_DEPS) bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DDORVAK_BENCH=ON \
	  -DPython_EXECUTABLE=$(PYTHON) -DDORVAK_BUILD_PYTHON=ON
	cmake --build $(BUILD) -j $(JOBS) --target dorvak_bench ransac_call _dorvak
	$(BUILD)/bench/dorvak_bench --benchmark_out=$(BUILD)/bench/results.json \
	  --benchmark_out_format=json --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true $(BENCH_FLAGS)
	$(PYTHON) bench/perf_table.py $(BUILD)/bench/results.json
	$(PYTHON) bench/python_call.py $(BUILD)

# Numerical stability and rolling-shutter accuracy, then the robust estimator against the
# pipelines users would build instead: CSV and PNG under docs/.
# EVAL_FLAGS passes options through, e.g. EVAL_FLAGS='--scale 0.01' for a quick look.
eval:
	bash tools/deps.sh $(TEST_DEPS) bench eval
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DDORVAK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target dorvak_eval ransac_eval ransac_invariance camera_eval heldout_eval \
	  motion_eval heldout_motion
	$(BUILD)/bench/dorvak_eval --out docs $(EVAL_FLAGS)
	$(PYTHON) bench/plot_eval.py docs $(EVAL_FLAGS)
	$(BUILD)/bench/ransac_eval --out docs $(EVAL_FLAGS)
	$(BUILD)/bench/ransac_eval --out docs --truth camera_turning --scene planar --scale 0.2 $(EVAL_FLAGS)
	$(BUILD)/bench/ransac_eval --out docs --truth camera_turning --scene accelerating --scale 0.2 $(EVAL_FLAGS)
	$(BUILD)/bench/ransac_eval --out docs --grid outliers $(EVAL_FLAGS)
	$(PYTHON) bench/ransac_plot.py docs
	$(BUILD)/bench/motion_eval --out docs $(EVAL_FLAGS)
	$(PYTHON) bench/motion_plot.py docs
	$(BUILD)/bench/ransac_invariance --out docs $(EVAL_FLAGS)
	$(BUILD)/bench/camera_eval --out docs
	$(BUILD)/bench/heldout_eval --out docs $(EVAL_FLAGS)
	$(BUILD)/bench/heldout_motion --out docs $(EVAL_FLAGS)

clean:
	rm -rf $(BUILD)

# Instrumented runs. `make sanitize`: every test under ASan+UBSan, stopping at the first report,
# built by the compiler of `make test` so that the numbers come out as there. `make fuzz`
# (clang): each fuzz target for FUZZ_SECONDS from its committed seeds; findings land in
# $(FUZZ_BUILD)/findings; FUZZ_JOBS=N fuzzes each target in N processes (libFuzzer's -fork),
# which is how to reach volume: executions grow with FUZZ_SECONDS x FUZZ_JOBS, and the targets
# run one after the other; FUZZ_TARGETS=NAME runs one (docs/robustness.md has the rates).
# `make memcheck`: the call-heavy tests under valgrind, then every fuzz target's inputs
# (committed seeds and the corpus `make fuzz` grew).
SAN_BUILD    ?= build-sanitize
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 1
FUZZ_TARGETS := dorvak camera mex ransac_mex
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
           UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# mex_host_test runs the host (and the plug-in in it) as child processes, traced too.
MEMCHECK_TESTS := degenerate_scenes_test repeated_calls_test mex_host_test
VALGRIND := valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
            --trace-children=yes

# Left out of `make sanitize`: what runs our code in an uninstrumented process (the installed
# example; Octave and the Windows build under wine are not configured in an instrumented build),
# the plug-in's symbol check, which sees the sanitizer's imports, and the measuring programs.
sanitize:
	bash tools/deps.sh core sanitize
	cmake -S . -B $(SAN_BUILD) -DDORVAK_SANITIZE=ON -DDORVAK_BENCH=OFF
	$(SAN_ENV) cmake --build $(SAN_BUILD) -j $(JOBS)
	$(SAN_ENV) ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600 -E '^install\.|^mex\.Symbols\.'

fuzz:
	bash tools/deps.sh core sanitize
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DDORVAK_FUZZ=ON -DDORVAK_BUILD_TESTS=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS:%=%_fuzz)
	set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/findings; \
	  $(SAN_ENV) $(FUZZ_BUILD)/tests/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    $(if $(filter-out 1,$(FUZZ_JOBS)),-fork=$(FUZZ_JOBS)) -print_final_stats=1 \
	    -dict=tests/fuzz/$$t.dict -artifact_prefix=$(FUZZ_BUILD)/findings/$$t- \
	    $(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t; \
	done

memcheck: build
	bash tools/deps.sh memcheck
	set -e; for t in $(MEMCHECK_TESTS); do DORVAK_CALLS=$${DORVAK_CALLS:-3000} $(VALGRIND) $(BUILD)/tests/$$t; done
	set -e; for t in $(FUZZ_TARGETS); do \
	  $(VALGRIND) $(BUILD)/tests/fuzz/$${t}_fuzz_replay tests/fuzz/corpus/$$t \
	    $$(test -d $(FUZZ_BUILD)/corpus/$$t && echo $(FUZZ_BUILD)/corpus/$$t); \
	done
