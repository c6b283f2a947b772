# Front door: `make test` and `make demo` set everything up on a fresh machine.
BUILD ?= build
JOBS  ?= $(shell nproc)
PREFIX ?= /usr/local
# No "Entering directory" lines from this make nor from the ones cmake --build starts.
MAKEFLAGS += --no-print-directory

.PHONY: all setup configure build test demo toys clean

all: build

# Building and running need the compilers and ROOT only; the test-only packages are
# checked (and installed) by the targets that run tests.
setup:
	@scripts/setup.sh $(SETUP_FOR)

configure: setup
	@ROOTSYS="$$(cat .venv/rootsys)" cmake -S . -B "$(BUILD)" -DROOTSYS="$$(cat .venv/rootsys)" $(CONFIGURE_ARGS) >/dev/null

build: configure
	@cmake --build "$(BUILD)" -j $(JOBS)

test: SETUP_FOR = --test
test: CONFIGURE_ARGS = -DFERLAN_REQUIRE_TESTS=ON
test: build
	@cd "$(BUILD)" && ctest --output-on-failure -j $(JOBS) --timeout 900
	@$(MAKE) sanitize fuzz tsan

# The demo builds only what it runs.
DEMO_TARGETS = Ferlan Vessa LormTools lorm-phsp
demo: configure
	@cmake --build "$(BUILD)" -j $(JOBS) --target $(DEMO_TARGETS)
	@FERLAN_BUILD="$(abspath $(BUILD))" bash scripts/demo.sh

toys: build
	@FERLAN_BUILD="$(abspath $(BUILD))" bash scripts/toys.sh

clean:
	rm -rf $(BUILD) amplitude-fit/tmp angular-fit/tmp

# Literal evaluation against the cached engine, one table; QUICK=1 for small sizes.
.PHONY: bench
bench: build
	@mkdir -p "$(BUILD)/bench-data" && cd "$(BUILD)/bench-data" && ../bin/ferlan_bench $(if $(QUICK),--quick) $(BENCH_ARGS)

# Phase-space normalisation: random events against grid and Sobol sets (fit spread and integral
# convergence, about a minute); run by `make bench` too.
.PHONY: bench-phsp
bench: bench-phsp
bench-phsp: build
	@mkdir -p "$(BUILD)/bench-data" && cd "$(BUILD)/bench-data" && ../bin/phsp_convergence $(if $(QUICK),--quick)

# Reading the 2M-event phase-space text sample: time and peak memory; run by `make bench` too.
.PHONY: bench-reader
bench: bench-reader
bench-reader: build
	@mkdir -p "$(BUILD)/bench-data" && cd "$(BUILD)/bench-data" && ../bin/reader_bench $(if $(QUICK),--quick)

# The C++ tests once more, built with AddressSanitizer + UBSan in their own folder (only
# the libraries and the GoogleTest programs), and the fuzz targets of the file readers:
# `make fuzz` runs each FUZZ_SECONDS (part of `make test`), `make fuzz-long` FUZZ_RUNS
# executions per target over FUZZ_WORKERS processes each (a quarter of the cores: four
# targets run at once). See cmake/Sanitizers.cmake and fuzz/run_fuzzers.sh.
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 5
FUZZ_RUNS    ?= 1000000
FUZZ_WORKERS ?= $(shell n=$$(( $(JOBS) / 4 )); echo $$(( n > 0 ? n : 1 )))
.PHONY: sanitize fuzz fuzz-build fuzz-long
sanitize fuzz-build: SETUP_FOR = --test
sanitize: setup
	@ROOTSYS="$$(cat .venv/rootsys)" cmake -S . -B "$(ASAN_BUILD)" -DROOTSYS="$$(cat .venv/rootsys)" -DSANITIZE=ON \
	   -DFERLAN_REQUIRE_TESTS=ON >/dev/null
	@cmake --build "$(ASAN_BUILD)" -j $(JOBS) --target sanitize_programs
	@cd "$(ASAN_BUILD)" && ctest --output-on-failure -j $(JOBS) --timeout 900 -L '^(ferlan|vessa|tools)_tests$$'

fuzz-build: setup
	@ROOTSYS="$$(cat .venv/rootsys)" cmake -S . -B "$(FUZZ_BUILD)" -DROOTSYS="$$(cat .venv/rootsys)" -DFUZZ=ON \
	   -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
	@cmake --build "$(FUZZ_BUILD)" -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	@fuzz/run_fuzzers.sh "$(FUZZ_BUILD)" time $(FUZZ_SECONDS)

fuzz-long: fuzz-build
	@fuzz/run_fuzzers.sh "$(FUZZ_BUILD)" runs $(FUZZ_RUNS) $(FUZZ_WORKERS)

# Installation (libraries, rootmaps, dictionaries, headers, tools, CMake packages, env.sh).
.PHONY: install help
install: build
	@cmake --install "$(BUILD)" --prefix "$(abspath $(PREFIX))" >/dev/null
	@echo "install: Ferlan/Vessa $$("$(abspath $(PREFIX))/bin/ferlan-config" --version) in $(abspath $(PREFIX)); use it with: source $(abspath $(PREFIX))/env.sh"

help:
	@echo "Targets (variables: BUILD=$(BUILD) JOBS=$(JOBS) PREFIX=$(PREFIX)):"
	@echo "  setup       system packages, .venv with ROOT from PyPI (once)"
	@echo "  configure   setup, then cmake into BUILD"
	@echo "  build       configure and compile (the default target, also: all)"
	@echo "  test        build, run every test, then the sanitizer, fuzz and ThreadSanitizer runs"
	@echo "  demo        build and run the worked analysis into demo-output/"
	@echo "  toys        build and run the 200-toy pull study with lorm-study (JOBS=, RESUME=1)"
	@echo "  bench       build and print the benchmark tables, bench-phsp's and bench-reader's too (QUICK=1: small sizes)"
	@echo "  bench-phsp  build and compare random, grid and Sobol normalisation samples"
	@echo "  bench-reader  build and time reading the 2M-event phase-space text sample (time, peak memory)"
	@echo "  sanitize    the C++ tests built and run with ASan + UBSan in $(ASAN_BUILD)"
	@echo "  tsan        the threaded C++ tests built and run with ThreadSanitizer in $(TSAN_BUILD)"
	@echo "  fuzz-build  build the libFuzzer targets of the readers in $(FUZZ_BUILD)"
	@echo "  fuzz        the libFuzzer targets of the readers, FUZZ_SECONDS each"
	@echo "  fuzz-long   the fuzz targets, FUZZ_RUNS executions each"
	@echo "  install     build and install into PREFIX (make install PREFIX=DIR)"
	@echo "  clean       remove BUILD and the generated dictionaries"
	@echo "  help        this list"

# The tests that run work on several threads (TSAN_TESTS: a ctest name pattern), once more
# with the libraries and the C++ tests that hold them (TSAN_PROGRAMS) built with
# ThreadSanitizer in their own folder: two
# clones evaluated from two threads, with ROOT's implicit-MT pool on and off. Any report
# that is not suppressed fails the run (tests/sanitizers/tsan.supp, sanitizer_defaults.cxx).
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= Threads\.
# The GoogleTest programs holding TSAN_TESTS: only these are built and run in TSAN_BUILD.
TSAN_PROGRAMS ?= ferlan_tests
space := $(eval) $(eval)
TSAN_LABELS = ^($(subst $(space),|,$(strip $(TSAN_PROGRAMS))))$$
.PHONY: tsan
tsan: SETUP_FOR = --test
tsan: setup
	@ROOTSYS="$$(cat .venv/rootsys)" cmake -S . -B "$(TSAN_BUILD)" -DROOTSYS="$$(cat .venv/rootsys)" -DSANITIZE_THREAD=ON \
	   -DFERLAN_REQUIRE_TESTS=ON >/dev/null
	@cmake --build "$(TSAN_BUILD)" -j $(JOBS) --target $(TSAN_PROGRAMS)
	@cd "$(TSAN_BUILD)" && ctest --output-on-failure -j $(JOBS) --timeout 900 --no-tests=error \
	   -L '$(TSAN_LABELS)' -R '$(TSAN_TESTS)'
