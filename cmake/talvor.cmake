# Package libraries and their test executables.
#
#   talvor_library(<pkg> SOURCES ... DEPS ...)  -> static library talvor_<pkg>
#   talvor_test(<pkg> SOURCES ... DEPS ...)     -> executable "<pkg>.test", ctest label <pkg>
#
# Tests link the shared test main, which gives every test its own temporary HOME. Each test case
# is its own ctest test ("<pkg>.<Suite>.<Name>", found when ctest starts), so ctest runs cases in
# parallel and reports them one by one; `ctest -L <pkg>` runs one package.
#
# Build time: test executables compile in unity batches and share one precompiled header of the
# heavy headers (gtest, gmock, fmt, nlohmann). Turn either off to look for a missing include or a
# name two test files both define: -DTALVOR_TEST_UNITY=OFF / -DTALVOR_TEST_PCH=OFF.

include(GoogleTest)
option(TALVOR_TEST_UNITY "Compile test executables in unity batches" ON)
option(TALVOR_TEST_PCH "Share a precompiled header among test executables" ON)
set(TALVOR_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch")

function(talvor_library pkg)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(talvor_${pkg} STATIC ${ARG_SOURCES})
  target_include_directories(talvor_${pkg} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(talvor_${pkg} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY TALVOR_LIBRARIES talvor_${pkg})
endfunction()

# Unity batches of test sources, written here rather than by CMake's UNITY_BUILD: those name
# every source by its absolute path, so the same test object misses the compiler cache in
# every other clone. These include the sources relative to src/ (an include directory of every
# package), so a batch's text is the same wherever the tree is. A source with the property
# SKIP_UNITY_BUILD_INCLUSION (set before the package's talvor_package call) stays on its own.
function(talvor_unity_batches target out_var batched_var)
  set(sources)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE)
    get_source_file_property(skip ${abs} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      list(APPEND sources ${abs})
    endif()
  endforeach()
  list(LENGTH sources n)
  set(size ${TALVOR_TEST_UNITY_BATCH})
  if(size LESS_EQUAL 0)
    set(size ${n})
  endif()
  set(batches)
  set(content "")
  set(count 0)
  set(index 0)
  foreach(f ${sources})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${f})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL size)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}")
      list(APPEND batches ${batch})
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/batch_${index}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content}")
    list(APPEND batches ${batch})
  endif()
  set(${out_var} ${batches} PARENT_SCOPE)
  set(${batched_var} ${sources} PARENT_SCOPE)
endfunction()

function(talvor_test pkg)
  cmake_parse_arguments(ARG "NO_UNITY" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  set(target talvor_${pkg}_test)
  if(TALVOR_TEST_UNITY AND NOT ARG_NO_UNITY)
    talvor_unity_batches(${target} batches batched ${ARG_SOURCES})
    add_executable(${target} ${batches} ${ARG_SOURCES})
    if(batched)
      set_source_files_properties(${batched} TARGET_DIRECTORY ${target}
        PROPERTIES HEADER_FILE_ONLY ON)
    endif()
  else()
    add_executable(${target} ${ARG_SOURCES})
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${pkg}.test
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${target} PRIVATE talvor_${pkg} talvor_testing_main ${ARG_DEPS})
  if(TALVOR_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM talvor_testing_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${pkg}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${pkg} TIMEOUT ${ARG_TIMEOUT})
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
  cmake_parse_arguments(ARG "NO_UNITY" "TEST_TIMEOUT" "DEPS;TEST_DEPS" ${ARGN})
  set(unity_flag)
  if(ARG_NO_UNITY)
    set(unity_flag NO_UNITY)
  endif()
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
    talvor_test(${pkg} ${unity_flag} SOURCES ${test_sources} DEPS ${ARG_TEST_DEPS} TIMEOUT ${ARG_TEST_TIMEOUT})
  endif()
endfunction()

# talvor_headers_only(<name> <imported target>)
# The compile side of a library that is opened at run time (base::SharedLibraries): its include
# directories and flags, never the library itself, so the executable does not load it at start.
function(talvor_headers_only name target)
  # Read now: pkg-config's imported targets are seen only in the directory that found them.
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(flags ${target} INTERFACE_COMPILE_OPTIONS)
  add_library(${name} INTERFACE)
  if(dirs)
    target_include_directories(${name} SYSTEM INTERFACE ${dirs})
  endif()
  if(flags)
    target_compile_options(${name} INTERFACE ${flags})
  endif()
endfunction()
