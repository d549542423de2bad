# Project-wide build helpers: warnings, sanitizers, one static library per folder,
# one test executable per library, and benchmark executables.

function(tessora_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TESSORA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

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

# tessora_add_test_suite(<name> <folder> LINKS ...): every *.cpp in the folder forms one
# GoogleTest executable registered with CTest.
function(tessora_add_test_suite name folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} tessora_test_support GTest::gmock GTest::gtest_main Threads::Threads)
  tessora_target_defaults(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "TESSORA_TEST=1")
endfunction()

# tessora_add_benchmark(<name> <source> LINKS ...)
function(tessora_add_benchmark name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark Threads::Threads)
  tessora_target_defaults(${name})
  add_dependencies(benchmarks ${name})
endfunction()
