# Helpers shared by every directory's CMakeLists.txt.

add_library(dravo_warnings INTERFACE)
target_compile_options(dravo_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(NOT DRAVO_FUZZ)
  target_compile_options(dravo_warnings INTERFACE -Werror)
endif()

add_library(dravo_build_flags INTERFACE)
if(DRAVO_SANITIZE)
  target_compile_options(dravo_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # A position-independent executable needs a relocation for every pointer the
  # sanitizers' per-check data holds: a third of a test executable's size, written and
  # relocated on every link and start. Fixed addresses need none.
  target_link_options(dravo_build_flags INTERFACE -fsanitize=address,undefined -no-pie)
endif()
if(DRAVO_FUZZ)
  # Libraries carry coverage instrumentation; only fuzz executables link the fuzzer's main.
  target_compile_options(dravo_build_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(dravo_build_flags INTERFACE -fsanitize=address,undefined)
endif()
# Function names in stack traces of internal faults.
target_link_options(dravo_build_flags INTERFACE -rdynamic)
# Debug sections are most of a test executable's size; compressed, a full build takes
# a third of the disk, and the symbolizer and debugger read them as they are.
target_link_options(dravo_build_flags INTERFACE -Wl,--compress-debug-sections=zlib)
# lld links a test executable in about two fifths of GNU ld's CPU time, debug sections
# compressed in both (links are a sixth of the dev build); GNU ld where lld is missing.
option(DRAVO_LLD "Link with lld when it is installed" ON)
find_program(DRAVO_LLD_PROGRAM ld.lld)
if(DRAVO_LLD AND DRAVO_LLD_PROGRAM)
  target_link_options(dravo_build_flags INTERFACE -fuse-ld=lld)
endif()

# Extra flags for test sources and for generated sources (the bison grammar), after the
# build type's own. The dev preset compiles both at -O0: under the sanitizers a file's
# cost at -O1 is mostly the optimizer's, and these are the largest files of the tree
# (a test file instantiates every template it checks; the grammar is one function of
# a thousand cases) while their speed matters to nobody. They keep every sanitizer;
# the libraries keep the build type's level.
set(DRAVO_TEST_FLAGS "" CACHE STRING "Extra compile flags for test sources")
set(DRAVO_GENERATED_FLAGS "" CACHE STRING "Extra compile flags for generated sources")
separate_arguments(dravo_test_flags UNIX_COMMAND "${DRAVO_TEST_FLAGS}")
separate_arguments(dravo_generated_flags UNIX_COMMAND "${DRAVO_GENERATED_FLAGS}")

# Tests that run a program of this tree (dravosqld, dravosorbel) wait for it to be
# built. A configuration that only compiles (the release check) turns the wait off, or
# compiling such a test would first link the program and every library under it.
option(DRAVO_TEST_PROGRAM_DEPS "Tests that run a program of the tree depend on building it" ON)

# Test sources share one precompiled header holding the test framework and the most
# used standard headers: parsing them is a third of a small test file's cost. Library
# sources get none, since they also compile in the release and fuzz builds, where an
# include that only the precompiled header supplied would be missing.
option(DRAVO_TEST_PCH "Test sources use a shared precompiled header" ON)
set(dravo_test_pch_headers <gmock/gmock.h> <gtest/gtest.h> <algorithm> <chrono> <cstdint>
    <functional> <map> <memory> <optional> <string> <string_view> <utility> <variant> <vector>)

# ccache reuses compiles that include a precompiled header only with these
# sloppiness settings; they are added for those compiles alone, on top of the
# user's own configuration.
function(dravo_pch_launcher target)
  if(NOT CCACHE_PROGRAM OR NOT "${CMAKE_CXX_COMPILER_LAUNCHER}" STREQUAL "${CCACHE_PROGRAM}")
    return()
  endif()
  if(NOT DEFINED CACHE{DRAVO_CCACHE_PCH_SLOPPINESS})
    execute_process(COMMAND ${CCACHE_PROGRAM} --get-config sloppiness
                    OUTPUT_VARIABLE sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE " " "" sloppiness "${sloppiness}")
    string(JOIN "," sloppiness ${sloppiness} pch_defines time_macros include_file_mtime include_file_ctime)
    string(REGEX REPLACE "^," "" sloppiness "${sloppiness}")
    set(DRAVO_CCACHE_PCH_SLOPPINESS "${sloppiness}" CACHE INTERNAL "")
  endif()
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
    "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=${DRAVO_CCACHE_PCH_SLOPPINESS};${CCACHE_PROGRAM}")
endfunction()

# The target that builds the shared header; test targets reuse it, so every option
# that reaches a test source must reach it too.
function(dravo_test_pch_target)
  if(TARGET dravo_test_pch)
    return()
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/dravo_test_pch.cc CONTENT "")
  add_library(dravo_test_pch OBJECT ${PROJECT_BINARY_DIR}/dravo_test_pch.cc)
  target_compile_options(dravo_test_pch PRIVATE ${dravo_test_flags})
  target_link_libraries(dravo_test_pch PRIVATE GTest::gmock GTest::gtest dravo_build_flags dravo_warnings)
  target_precompile_headers(dravo_test_pch PRIVATE ${dravo_test_pch_headers})
  dravo_pch_launcher(dravo_test_pch)
endfunction()

# Unity builds: each library and each test executable compiles as sources of
# DRAVO_UNITY_BATCH files each, so the headers they share are parsed, and the inline
# functions and templates they share are compiled, once per batch instead of once per
# file. A cold build costs much less; a one-file change recompiles its whole batch, so CI
# turns this on (`make ... UNITY=ON`) and developers' trees keep one object per file. A
# source with options of its own (the generated grammar) stays out of the batches.
# File-local helpers of one test executable's files share a namespace in a batch: give
# them distinct names (a same-named helper of another signature would quietly become an
# overload of the other file's).
option(DRAVO_UNITY "Compile each library as unity sources" OFF)
set(DRAVO_UNITY_BATCH 16 CACHE STRING "Library sources per unity source")
# Sources that compile alone: each defines a file-local helper, constant or alias of
# the same name as another source of its library or test (or uses a name such a file declares),
# which one unity source cannot hold twice. A new collision fails only the unity build
# (CI's): rename the helper, fold the two into one, or list the file here. The tree walk
# and the optimizer's conjunct pass recurse once per tree level, and what a unity source
# inlines into them from its other files makes each level's frame larger than the
# statement stack allows a level (the deepest plans overflow it): they compile alone,
# with the frames every other build gives them.
set(dravo_unity_alone
    evaluator/expr/node.cc
    evaluator/optimizer/common_conjuncts.cc
    dravo-driver/x/dravo/driver/auth/internal/gssapi/gss.cc
    dravoast/parser/expr_parser.cc
    dravoast/parser/match.cc
    dravoast/parser/stage_deparser.cc
    dravoast/parser/stage_items.cc
    dravoast/parser/stage_nested.cc
    dravoast/parser/stage_parser.cc
    dravodb/internal/gssapi/gss.cc
    dravodb/provider/sessions.cc
    evaluator/expr/aggregate.cc
    evaluator/function/function_types.cc
    tarnyaml/decode.cc
)

# Replaces the C++ sources of <target> by unity sources of DRAVO_UNITY_BATCH files each.
# They include their files by the path from the repository root, found through the
# include path, so a unity source reads the same in every clone and ccache (with
# CCACHE_BASEDIR) reuses its object in a fresh clone elsewhere; CMake's own unity
# sources name their files by absolute path. The files stay in the target as headers.
# A source with options of its own compiles alone; its options must be set before
# dravo_library names it.
function(dravo_unity_sources target)
  set(batch "")
  set(batches 0)
  set(sources ${ARGN} "")
  foreach(src IN LISTS sources)
    if(NOT src STREQUAL "")
      get_filename_component(abs ${src} ABSOLUTE)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
      get_source_file_property(generated ${src} GENERATED)
      get_source_file_property(defs ${src} COMPILE_DEFINITIONS)
      get_source_file_property(opts ${src} COMPILE_OPTIONS)
      if(NOT src MATCHES "\\.cc$" OR generated OR defs OR opts OR rel IN_LIST dravo_unity_alone
         OR rel MATCHES "^\\.\\.")
        continue()
      endif()
      list(APPEND batch ${rel})
      set_property(SOURCE ${src} PROPERTY HEADER_FILE_ONLY ON)
      list(LENGTH batch n)
      if(n LESS DRAVO_UNITY_BATCH)
        continue()
      endif()
    endif()
    if(batch)
      list(TRANSFORM batch PREPEND "#include \"")
      list(TRANSFORM batch APPEND "\"\n")
      string(JOIN "" content ${batch})
      set(unity ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${batches}.cc)
      file(CONFIGURE OUTPUT ${unity} CONTENT "${content}" @ONLY)
      target_sources(${target} PRIVATE ${unity})
      math(EXPR batches "${batches} + 1")
      set(batch "")
    endif()
  endforeach()
endfunction()

# dravo_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per code directory; headers are included by their path
# from the repository root ("internal/status/status.h").
function(dravo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  if(dravo_generated_flags)
    foreach(src IN LISTS A_SOURCES)
      get_source_file_property(generated ${src} GENERATED)
      if(generated)
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS ${dravo_generated_flags})
      endif()
    endforeach()
  endif()
  if(DRAVO_UNITY)
    dravo_unity_sources(${name} ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} dravo_build_flags PRIVATE ${A_PRIVATE_DEPS} dravo_warnings)
endfunction()

# dravo_test(<target> SOURCES ... DEPS ... [SHARDS N])
# One test executable per directory, registered as one ctest test; with SHARDS, as N
# ctest tests <target>_shard_<i> that each run a share of its tests (GoogleTest's own
# sharding), so a long binary neither sets the suite's end alone nor stays silent.
function(dravo_test name)
  if(NOT DRAVO_TESTS OR DRAVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "SHARDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(DRAVO_UNITY)
    dravo_unity_sources(${name} ${A_SOURCES})
  endif()
  target_compile_options(${name} PRIVATE ${dravo_test_flags})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main dravo_build_flags dravo_warnings)
  if(DRAVO_TEST_PCH)
    dravo_test_pch_target()
    target_precompile_headers(${name} REUSE_FROM dravo_test_pch)
    # A header that cannot be used (a test with options of its own) is parsed instead.
    target_compile_options(${name} PRIVATE -Wno-error=invalid-pch)
    dravo_pch_launcher(${name})
  endif()
  set(env "DRAVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(NOT A_SHARDS OR A_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    return()
  endif()
  math(EXPR last "${A_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}_shard_${i} COMMAND ${name})
    set_tests_properties(${name}_shard_${i} PROPERTIES ENVIRONMENT
      "${env};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# dravo_fuzz(<target> SOURCES ... DEPS ...) — a libFuzzer executable in the fuzz build;
# in a build with tests, a plain executable under the tree's sanitizers whose main
# (fuzz/replay_main.cc) replays the target's corpus (fuzz/corpus/<name without _fuzz>)
# and mutations of it, registered as the ctest test <target>_replay. The tests thus
# prove every target builds and holds on its seeds without a clang build of every
# library; `make fuzz` is the coverage-guided campaign.
set(DRAVO_FUZZ_REPLAY_RUNS 3000 CACHE STRING "Mutated inputs each fuzz target's replay test runs")
function(dravo_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(DRAVO_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS} dravo_build_flags dravo_warnings)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY DRAVO_FUZZ_TARGETS ${name})
    return()
  endif()
  if(NOT DRAVO_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${dravo_test_flags})
  target_link_libraries(${name} PRIVATE ${A_DEPS} dravo_fuzz_replay dravo_build_flags dravo_warnings)
  string(REGEX REPLACE "_fuzz$" "" corpus ${name})
  add_test(NAME ${name}_replay COMMAND ${name} --runs ${DRAVO_FUZZ_REPLAY_RUNS}
           ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${corpus})
  set_tests_properties(${name}_replay PROPERTIES
    ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# dravo_bench(<target> SOURCES ... DEPS ...) — only in builds with DRAVO_BENCH.
function(dravo_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark dravo_build_flags dravo_warnings)
endfunction()
