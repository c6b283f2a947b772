# Front door: `make test` and `make demo` set everything up on a fresh machine.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all setup configure build test demo toys clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@ROOTSYS=$$(cat .venv/rootsys) cmake -S . -B $(BUILD) -DROOTSYS=$$(cat .venv/rootsys) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900
	@$(MAKE) --no-print-directory sanitize fuzz tsan

demo: build
	@FERLAN_BUILD=$(abspath $(BUILD)) bash scripts/demo.sh

toys: build
	@FERLAN_BUILD=$(abspath $(BUILD)) bash scripts/toys.sh

clean:
	rm -rf $(BUILD) amplitude-fit/tmp angular-fit/tmp

# Literal evaluation against the cached engine, one table; QUICK=1 for small sizes.
.PHONY: bench
bench: build
	@mkdir -p $(BUILD)/bench-data && cd $(BUILD)/bench-data && ../bin/ferlan_bench $(if $(QUICK),--quick) $(BENCH_ARGS)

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
sanitize: setup
	@ROOTSYS=$$(cat .venv/rootsys) cmake -S . -B $(ASAN_BUILD) -DROOTSYS=$$(cat .venv/rootsys) -DSANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target sanitize_programs
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900 -L '^(ferlan|vessa|tools)_tests$$'

fuzz-build: setup
	@ROOTSYS=$$(cat .venv/rootsys) cmake -S . -B $(FUZZ_BUILD) -DROOTSYS=$$(cat .venv/rootsys) -DFUZZ=ON \
	   -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	@fuzz/run_fuzzers.sh $(FUZZ_BUILD) time $(FUZZ_SECONDS)

fuzz-long: fuzz-build
	@fuzz/run_fuzzers.sh $(FUZZ_BUILD) runs $(FUZZ_RUNS) $(FUZZ_WORKERS)

# The tests that run work on several threads (TSAN_TESTS: a ctest name pattern), once more
# with the libraries and the C++ tests built with ThreadSanitizer in their own folder: two
# clones evaluated from two threads, with ROOT's implicit-MT pool on and off. Any report
# that is not suppressed fails the run (tests/sanitizers/tsan.supp, sanitizer_defaults.cxx).
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= Threads\.
.PHONY: tsan
tsan: setup
	@ROOTSYS=$$(cat .venv/rootsys) cmake -S . -B $(TSAN_BUILD) -DROOTSYS=$$(cat .venv/rootsys) -DSANITIZE_THREAD=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target sanitize_programs
	@cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900 --no-tests=error \
	   -L '^ferlan_tests$$' -R '$(TSAN_TESTS)'
