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
