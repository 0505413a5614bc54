# Front door: `make demo` opens the editor on a sample, `make test` builds and
# runs every test in the normal and the sanitizer build.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
DEMO_DIR := build/demo

FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1

.PHONY: all deps build build-sanitize test test-terminals demo deb fuzz fuzz-run bench clean format

all: build

deps:
	@tools/check_deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

build-sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)

test: build build-sanitize
	ctest --preset default
	ctest --preset sanitize

# Every key in ten real terminal set-ups on a virtual X display (installs
# the emulators first); prints the table of keys by terminals.
test-terminals: build
	@KV_NEED_TERMINALS=1 tools/check_deps.sh
	tools/terminals/test_terminals.sh --probe build/default/keyprobe

demo: build
	rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR)
	build/default/tools/make_sample --count 40 --tree $(DEMO_DIR)/c $(DEMO_DIR)/c/PCB/CNAMES.@@@
	cd $(DEMO_DIR)/c/PCB && ../../../default/kedravon --drive C=$(CURDIR)/$(DEMO_DIR)/c CNAMES.@@@

# The Debian package build/kedravon_<version>_<arch>.deb, from the normal build.
deb: build
	cd build/default && cpack --config CPackConfig.cmake -B $(CURDIR)/build
	@ls build/kedravon_*.deb

fuzz:
	@KV_NEED_CLANG=1 tools/check_deps.sh
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target in turn for FUZZ_SECONDS on FUZZ_JOBS jobs (and as many
# workers); FUZZ_TARGETS picks some, FUZZ_FLAGS adds libFuzzer flags.
fuzz-run: fuzz
	@fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench: build
	@for b in build/default/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
