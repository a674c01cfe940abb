# The two commands of the README. Both install what they need first.
# dev-build and fuzz-build are their build steps alone (CI times each phase).
.PHONY: setup run dev-build test bench fuzz-build fuzz clean

JOBS ?= $(shell nproc)
# Total seconds `make fuzz` spends fuzzing, split evenly over the targets (at least
# 15 s each); FUZZ_SECONDS=N runs each target for N seconds instead.
FUZZ_BUDGET ?= 600

setup:
	bash scripts/setup.sh

# Builds dravotranslate in the release tree and translates the sample query over the
# sample schema (both in examples/).
run: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target dravotranslate
	build/release/cmd/dravotranslate/dravotranslate -schema examples/shop.sorbel -dbName shop \
		-queryFile examples/query.sql

dev-build: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

test: dev-build
	ctest --preset dev -j $(JOBS)

bench: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bash scripts/run-benchmarks.sh build/release

fuzz-build: setup
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	FUZZ_BUDGET=$(FUZZ_BUDGET) bash scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
