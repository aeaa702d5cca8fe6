# The two commands: `make demo` (the main job) and `make test` (everything, through CTest).
# Each target first installs what a fresh Debian 12 machine lacks (tools/deps.sh).

BUILD ?= build
JOBS  ?= $(shell nproc)
# Components whose packages `make test` needs; see tools/deps.sh.
TEST_DEPS := core windows
# The 64-bit Windows build: a CMake tree of its own, cross-compiled from the same sources.
WINDOWS := $(BUILD)/windows

.PHONY: all deps configure build test demo clean mexw64

all: build

deps:
	bash tools/deps.sh $(TEST_DEPS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build mexw64
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

mexw64:
	bash tools/deps.sh core windows
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DDORVAK_BUILD_TESTS=OFF
	cmake --build $(WINDOWS) -j $(JOBS)

demo: build
	$(BUILD)/examples/solve_example

clean:
	rm -rf $(BUILD)
