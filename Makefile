# The two commands of the README. Both install what they need first.
# dev-build, release-build and fuzz-build are their build steps alone (CI times each phase).
.PHONY: setup run release-build dev-build test release-check bench-build bench fuzz-build fuzz sqlsmith clean

JOBS ?= $(shell nproc)
# Total seconds `make fuzz` spends fuzzing, split evenly over the targets (at least
# 15 s each); FUZZ_SECONDS=N runs each target for N seconds instead.
FUZZ_BUDGET ?= 600
# Fuzz targets run at once, one core each (at most six, for their memory limits): the
# budget is each target's share of fuzzing, not of the run's wall time.
FUZZ_JOBS ?= $(shell j=$(JOBS); [ $$j -gt 6 ] && j=6; echo $$j)

# UNITY=ON compiles each library and each test executable as unity sources of several
# files (cmake/Dravo.cmake): a cold build costs much less, a one-file change recompiles its
# whole batch. CI sets it; every target that configures a tree passes it, so one tree
# keeps one setting.
UNITY ?= OFF
UNITY_ARGS = -DDRAVO_UNITY=$(UNITY)

setup:
	bash scripts/setup.sh

# Builds the three programs in the release tree, starts the DravoDB test peer with its sample
# data and dravosqld over it with the sample schema, runs the sample query with the
# mariadb client, and stops both (examples/run-sample.sh).
# RELEASE_CMAKE_ARGS adds configure arguments to the release tree (CI drops its debug
# information: see .ci/run). Every target that configures it passes the same.
RELEASE_CMAKE_ARGS ?=
run: release-build
	bash examples/run-sample.sh build/release/cmd/dravosqld/dravosqld

# The build step of `make run` alone (CI starts it beside the tests).
release-build: setup
	cmake --preset release $(RELEASE_CMAKE_ARGS) $(UNITY_ARGS)
	cmake --build --preset release -j $(JOBS) --target dravosqld dravotranslate dravosorbel

# Extra configure arguments of the dev tree. The default keeps line tables only (-g1):
# sanitizer reports keep their files and lines, and libraries compile in about three
# quarters of the time (docs/ci.md). `make test DEV_CMAKE_ARGS=` gives full debug
# information. Every target that configures the dev tree passes the same, so nothing
# is rebuilt.
DEV_CMAKE_ARGS ?= '-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1' '-DCMAKE_C_FLAGS_DEBUG=-O1 -g1'
dev-build: setup
	cmake --preset dev $(DEV_CMAKE_ARGS) $(UNITY_ARGS)
	cmake --build --preset dev -j $(JOBS)

test: dev-build
	ctest --preset dev -j $(JOBS)

# Compiles the libraries only tests link (-O2 as in release, without debug information,
# which changes no warning) and links nothing: the libraries the release build (`make
# run`, `make bench`) does not compile itself. The test sources themselves are checked
# by the dev build; RELEASE_CHECK_OBJECTS=. compiles every object of the configuration,
# test sources included, at -O2.
RELEASE_CHECK_OBJECTS ?= /(drivertest|testpeer|testkdc|testmariadb|dravodbtest|testing)/
release-check: setup
	cmake --preset release-check $(UNITY_ARGS)
	bash scripts/compile-objects.sh build/release-check $(JOBS) '$(RELEASE_CHECK_OBJECTS)'

# Builds every benchmark in the release tree (after `make run`, only the benchmarks and
# the test libraries they link are left to compile), so CI proves they build.
bench-build: setup
	cmake --preset release $(RELEASE_CMAKE_ARGS) $(UNITY_ARGS)
	cmake --build --preset release -j $(JOBS)

bench: bench-build
	bash scripts/run-benchmarks.sh build/release

fuzz-build: setup
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	FUZZ_BUDGET=$(FUZZ_BUDGET) FUZZ_JOBS=$(FUZZ_JOBS) bash scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

# Random SELECT statements (tests/mariadbdiff/sqlsmith.py) through dravosqld and MariaDB
# over the sample data, the N statements of seed SEED (a comma-separated list runs N of
# each; S@i runs statement i of seed S alone): builds dravosqld and the dev differential
# test, which starts the test peer, MariaDB and dravosqld, and prints every failure cut
# down to its smallest form (those of the classes being mended are counted;
# SQLSMITH_ARGS=--reduce-known prints them too). SQLSMITH_ARGS adds options, e.g.
# --without union,cte.
SEED ?= 1
N ?= 200
sqlsmith: setup
	cmake --preset dev $(DEV_CMAKE_ARGS) $(UNITY_ARGS)
	cmake --build --preset dev -j $(JOBS) --target dravosqld dravo_tests_mariadbdiff_test
	DRAVO_SOURCE_DIR=$(CURDIR) SQLSMITH_SEEDS=$(SEED) SQLSMITH_COUNT=$(N) \
	  build/dev/tests/mariadbdiff/dravo_tests_mariadbdiff_test --gtest_filter=MariaDBRandomTest.*

clean:
	rm -rf build
