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
  target_link_options(dravo_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(DRAVO_FUZZ)
  # Libraries carry coverage instrumentation; only fuzz executables link the fuzzer's main.
  target_compile_options(dravo_build_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(dravo_build_flags INTERFACE -fsanitize=address,undefined)
endif()
# Function names in stack traces of internal faults.
target_link_options(dravo_build_flags INTERFACE -rdynamic)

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
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} dravo_build_flags PRIVATE ${A_PRIVATE_DEPS} dravo_warnings)
endfunction()

# dravo_test(<target> SOURCES ... DEPS ...)
# One test executable per directory, registered as one ctest test.
function(dravo_test name)
  if(NOT DRAVO_TESTS OR DRAVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${dravo_test_flags})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main dravo_build_flags dravo_warnings)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "DRAVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# dravo_fuzz(<target> SOURCES ... DEPS ...) — only in the fuzz build.
function(dravo_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} dravo_build_flags dravo_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY DRAVO_FUZZ_TARGETS ${name})
endfunction()

# dravo_bench(<target> SOURCES ... DEPS ...) — only in builds with DRAVO_BENCH.
function(dravo_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark dravo_build_flags dravo_warnings)
endfunction()
