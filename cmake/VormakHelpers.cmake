# Shared build conventions of the project's targets.

# vormak_warnings(<target>): the warnings of every target the project builds (libraries,
# modules, tests, benchmarks, fuzzers, tools); errors with VORMAK_WERROR.
function(vormak_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${VORMAK_WERROR}>:-Werror>)
endfunction()

# vormak_target_defaults(<target>): C++20, warnings, the repository root on the include path.
function(vormak_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  vormak_warnings(${target})
  # Inline variables would otherwise become process-unique symbols, which keep a module that
  # defines one from ever being unloaded by dlclose.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:include>)
endfunction()

# vormak_add_gtest(<name> SOURCES ... [LIBRARIES ...]): a GoogleTest executable registered
# with CTest through test discovery; its tests carry the label <name>, so that one suite runs
# alone with `ctest -L '^<name>$'`.
function(vormak_add_gtest name)
  if(NOT VORMAK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vormak_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS ${name})
endfunction()

# vormak_add_benchmark(<name> SOURCES ... [LIBRARIES ...]): a Google Benchmark program.
function(vormak_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vormak_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vormak_add_fuzzer(<name> SOURCES ... [LIBRARIES ...]): a libFuzzer target, built only with
# VORMAK_BUILD_FUZZERS (the fuzz preset, clang).
function(vormak_add_fuzzer name)
  if(NOT VORMAK_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vormak_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
