# Package libraries and their test executables.
#
#   talvor_library(<pkg> SOURCES ... DEPS ...)  -> static library talvor_<pkg>
#   talvor_test(<pkg> SOURCES ... DEPS ...)     -> executable "<pkg>.test", ctest label <pkg>
#
# Tests link the shared test main, which gives every test its own temporary HOME.

function(talvor_library pkg)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(talvor_${pkg} STATIC ${ARG_SOURCES})
  target_include_directories(talvor_${pkg} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(talvor_${pkg} PUBLIC ${ARG_DEPS})
endfunction()

function(talvor_test pkg)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  set(target talvor_${pkg}_test)
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${pkg}.test
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${target} PRIVATE talvor_${pkg} talvor_testing_main ${ARG_DEPS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_test(NAME ${pkg} COMMAND ${target})
  set_tests_properties(${pkg} PROPERTIES LABELS ${pkg} TIMEOUT ${ARG_TIMEOUT})
endfunction()

function(talvor_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_bench ${ARG_SOURCES})
  target_link_libraries(${name}_bench PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# talvor_package(<pkg> DEPS <libs>... [TEST_DEPS <libs>...] [TEST_TIMEOUT <s>])
#
# The usual shape of a package directory: every *.cpp except *_test.cpp goes into the library
# talvor_<pkg>; every *_test.cpp into the test executable "<pkg>.test". Dependencies stay explicit.
function(talvor_package pkg)
  cmake_parse_arguments(ARG "" "TEST_TIMEOUT" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources)
  set(test_sources)
  foreach(f ${all_sources})
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${f})
    else()
      list(APPEND lib_sources ${f})
    endif()
  endforeach()
  talvor_library(${pkg} SOURCES ${lib_sources} DEPS ${ARG_DEPS})
  if(test_sources)
    talvor_test(${pkg} SOURCES ${test_sources} DEPS ${ARG_TEST_DEPS} TIMEOUT ${ARG_TEST_TIMEOUT})
  endif()
endfunction()
