# The two commands of the README. Both install what they need first.
.PHONY: setup test bench fuzz clean

JOBS ?= $(shell nproc)

setup:
	bash scripts/setup.sh

test: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

bench: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bash scripts/run-benchmarks.sh build/release

# Builds the libFuzzer targets and runs each for FUZZ_SECONDS (default 30).
fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash scripts/run-fuzzers.sh build/fuzz $(or $(FUZZ_SECONDS),30)

clean:
	rm -rf build
