# Project-wide build helpers: warnings, sanitizers, one static library per folder,
# one test executable per library, benchmark and fuzzing executables.

# The optimised builds vectorise with a cost model that allows run-time alias checks: at plain
# -O2 GCC 12 vectorises none of the audio path's mix and volume loops. On the multi's audio path
# benchmark (bench/multi_audio_path_bench, 512-frame blocks, before the mix kernels were written)
# -O3 took it from 2.0 to 3.1 M frames/s and -O2 -ftree-vectorize -fvect-cost-model=dynamic to
# 2.2; with the kernels both are alike, and -O3 also brings GCC 12's false -Wrestrict and
# -Wstringop-overflow warnings on std::string code, so the build keeps -O2 and its code size.
# Clang vectorises at -O2 with its own cost model. No -march: the baseline stays SSE2 so that the
# binaries run on any x86-64; the mix kernels carry their own AVX2 clones (Engine/src/Voice/MixKernels.cpp).
#
# Line tables only: stack traces, profiles and sanitizer reports keep file and line, and the ~80
# test, benchmark and fuzzing executables, each linking its own copy of the engine's debug
# information, no longer make a build tree of 15-25 GB (full -g once filled CI's disk).
foreach(lang C CXX)
  set(vectorize "")
  if(CMAKE_${lang}_COMPILER_ID STREQUAL "GNU")
    set(vectorize " -ftree-vectorize -fvect-cost-model=dynamic")
  endif()
  set(CMAKE_${lang}_FLAGS_RELEASE "-O2 -DNDEBUG${vectorize}" CACHE STRING "" FORCE)
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG${vectorize}" CACHE STRING "" FORCE)
endforeach()

# The sanitizer builds optimise a little: -O0 makes ThreadSanitizer and the fuzzers several times slower.
set(CMAKE_C_FLAGS_SANITIZE "-O1 -g1 -fno-omit-frame-pointer" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -g1 -fno-omit-frame-pointer" CACHE STRING "" FORCE)

# LLVM's linker: GNU ld takes about six times as long for each of the large test, benchmark and
# fuzzing executables (engine_tests: 6.7 s against 1.1 s), and links dominate the end of a build.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TESSORA_HAVE_LLD)
if(TESSORA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Each executable carries its own copy of the engine's line tables; compressed, a default build
# tree takes about half the disk, which three builds in one CI run need.
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" TESSORA_HAVE_COMPRESSED_DEBUG)
if(TESSORA_HAVE_COMPRESSED_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

if(TESSORA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TESSORA_FUZZ needs clang (libFuzzer)")
endif()
if(TESSORA_TSAN AND TESSORA_SANITIZE)
  message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer exclude each other: use two builds")
endif()

# tessora_target_defaults(<target> [NO_FUZZ_COVERAGE]): warnings and the build's sanitizers.
# NO_FUZZ_COVERAGE leaves libFuzzer's coverage out of the target's own sources (the test suites:
# no fuzzer runs their code, and the coverage costs their compile several per cent).
function(tessora_target_defaults target)
  cmake_parse_arguments(ARG "NO_FUZZ_COVERAGE" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TESSORA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(TESSORA_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
  if(TESSORA_FUZZ AND NOT ARG_NO_FUZZ_COVERAGE)
    # Coverage for the fuzzers; in the other executables the sanitizer runtime's no-op hooks take it.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Under clang, UBSan's pointer-overflow and object-size checks take two thirds of the compile time
# of the heaviest DSP kernels (the wavetable render loops: hundreds of fully inlined loops in each
# file, over 15 minutes for one; the reverb's and the transient designer's block loops), which
# hold up a cold sanitizer build. Those sources take this list: AddressSanitizer still checks every
# access their loops make, and every other UBSan check stays. The readers of outside data keep
# both checks.
set(TESSORA_SANITIZE_HEAVY_KERNEL_OPTIONS "")
if(TESSORA_SANITIZE)
  set(TESSORA_SANITIZE_HEAVY_KERNEL_OPTIONS "-fno-sanitize=pointer-overflow,object-size")
endif()

# tessora_add_library(<target> <alias> [LINKS ...] [PRIVATE_LINKS ...])
# Sources are every .cpp below src/, public headers live below include/.
function(tessora_add_library target alias)
  cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/include/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.h")
  if(NOT sources)
    # A library whose first sources have not landed yet still links as an empty archive.
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
    file(WRITE "${empty}" "")
    set(sources "${empty}")
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  add_library(${alias} ALIAS ${target})
  target_include_directories(${target}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  tessora_target_defaults(${target})
endfunction()

# tessora_add_test_suite(<name> <folder> LINKS ... [SERIAL <gtest filter>] [JACK <gtest filter>]):
# every *.cpp in the folder forms one GoogleTest executable registered with CTest.
# TESSORA_TEST_SUITES, when set, names the suites (without the _tests suffix) that are built.
# Tests matching SERIAL run with nothing else beside them; tests matching JACK (each starts a JACK
# server of its own) never run beside another test holding the "jackd" lock.
function(tessora_add_test_suite name folder)
  cmake_parse_arguments(ARG "" "SERIAL;JACK" "LINKS" ${ARGN})
  if(TESSORA_TEST_SUITES)
    string(REGEX REPLACE "_tests$" "" short "${name}")
    if(NOT short IN_LIST TESSORA_TEST_SUITES)
      return()
    endif()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} Tessora::rtguard_hooks tessora_test_support GTest::gmock GTest::gtest_main Threads::Threads)
  tessora_target_defaults(${name} NO_FUZZ_COVERAGE)
  # Parsing GoogleTest and GoogleMock, with the standard headers they pull in, took a third to a
  # half of a test file's compile. Sources with options or definitions of their own skip the
  # precompiled header (clang refuses one built with other options).
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Without a timestamp in the header, the compiler cache can key it by its content.
    target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  add_dependencies(test_suites ${name})
  set(common DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  set(props TIMEOUT 300 ENVIRONMENT "TESSORA_TEST=1")
  # The suite is discovered once per group, each with a filter that leaves out the other groups.
  set(others "")
  if(ARG_SERIAL)
    gtest_discover_tests(${name} ${common} TEST_FILTER "${ARG_SERIAL}" PROPERTIES ${props} RUN_SERIAL TRUE)
    set(others "${ARG_SERIAL}")
  endif()
  if(ARG_JACK)
    if(others)
      gtest_discover_tests(${name} ${common} TEST_FILTER "${ARG_JACK}-${others}" PROPERTIES ${props} RESOURCE_LOCK jackd)
      string(APPEND others ":${ARG_JACK}")
    else()
      gtest_discover_tests(${name} ${common} TEST_FILTER "${ARG_JACK}" PROPERTIES ${props} RESOURCE_LOCK jackd)
      set(others "${ARG_JACK}")
    endif()
  endif()
  if(others)
    gtest_discover_tests(${name} ${common} TEST_FILTER "-${others}" PROPERTIES ${props})
  else()
    gtest_discover_tests(${name} ${common} PROPERTIES ${props})
  endif()
endfunction()

# tessora_add_benchmark(<name> <source> LINKS ...)
function(tessora_add_benchmark name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark Threads::Threads)
  tessora_target_defaults(${name})
  add_dependencies(benchmarks ${name})
endfunction()

# tessora_add_fuzzer(<name> <source> LINKS ... [SEEDS <folder>])
# A libFuzzer harness; `fuzzers` builds them all. Its seed corpus is made by the project's own
# writers (fuzz/seeds.cpp) into <build>/fuzz/corpus/<name>, so no binary seed files are checked in.
function(tessora_add_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} Threads::Threads)
  tessora_target_defaults(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()
