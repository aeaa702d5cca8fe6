# The two commands: `make demo` (the main job) and `make test` (everything, through CTest).
# Each target first installs what a fresh Debian 12 machine lacks (tools/deps.sh).

BUILD ?= build
JOBS  ?= $(shell nproc)
# Components whose packages `make test` needs; see tools/deps.sh.
TEST_DEPS := core

.PHONY: all deps configure build test demo clean

all: build

deps:
	bash tools/deps.sh $(TEST_DEPS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@echo "The demo needs the plug-in; see the README."

clean:
	rm -rf $(BUILD)
