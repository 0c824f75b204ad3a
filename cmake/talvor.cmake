# Package libraries and their test executables.
#
#   talvor_library(<pkg> SOURCES ... DEPS ...)  -> static library talvor_<pkg>
#   talvor_test(<pkg> SOURCES ... DEPS ...)     -> executable "<pkg>.test", ctest label <pkg>
#
# Tests link the shared test main, which gives every test its own temporary HOME. Each test case
# is its own ctest test ("<pkg>.<Suite>.<Name>", found when ctest starts), so ctest runs cases in
# parallel and reports them one by one; `ctest -L <pkg>` runs one package.
#
# Build time: package libraries and test executables compile in unity batches, and the tests share
# one precompiled header of the heavy headers (gtest, gmock, fmt, nlohmann). Turn them off to look
# for a missing include or a name two files both define: -DTALVOR_UNITY=OFF (libraries),
# -DTALVOR_TEST_UNITY=OFF / -DTALVOR_TEST_PCH=OFF (tests).

include(GoogleTest)
option(TALVOR_UNITY "Compile package libraries in unity batches" ON)
set(TALVOR_UNITY_BATCH 32 CACHE STRING "Most library sources per unity batch (0: the whole library)")
option(TALVOR_TEST_UNITY "Compile test executables in unity batches" ON)
option(TALVOR_TEST_PCH "Share a precompiled header among test executables" ON)
set(TALVOR_TEST_UNITY_BATCH 32 CACHE STRING "Most test sources per unity batch (0: all of them)")
# Flags for test code only, after the build's own (none in the presets: the dev preset compiles
# everything at -O0). The shared precompiled header is built with them too.
set(TALVOR_TEST_CXX_FLAGS "" CACHE STRING "Extra compile flags for test executables and their precompiled header")
separate_arguments(talvor_test_cxx_flags UNIX_COMMAND "${TALVOR_TEST_CXX_FLAGS}")
# Flags for the few libraries marked OPTIMIZED, whose tests spend seconds of CPU in long loops over
# their code (the dev preset, which compiles everything else at -O0, gives -O1).
set(TALVOR_OPTIMIZED_CXX_FLAGS "" CACHE STRING "Extra compile flags for the libraries marked OPTIMIZED")
separate_arguments(talvor_optimized_cxx_flags UNIX_COMMAND "${TALVOR_OPTIMIZED_CXX_FLAGS}")

# Test HOMEs on tmpfs when it has room: the stores fsync their commits, and on a busy disk those
# waits made history cases take many seconds of wall time. What each case checks is the same.
set(TALVOR_TEST_TMPDIR "" CACHE PATH "Where tests make their temporary HOMEs (empty: /dev/shm when it has 2 GB free, else the default)")
set(talvor_test_tmpdir ${TALVOR_TEST_TMPDIR})
if(NOT talvor_test_tmpdir AND IS_DIRECTORY /dev/shm)
  execute_process(COMMAND df --output=avail -k /dev/shm OUTPUT_VARIABLE shm_avail ERROR_QUIET)
  string(REGEX MATCH "[0-9]+" shm_avail "${shm_avail}")
  if(shm_avail AND shm_avail GREATER 2000000)
    set(talvor_test_tmpdir /dev/shm)
  endif()
endif()
set(talvor_test_env)
if(talvor_test_tmpdir)
  set(talvor_test_env ENVIRONMENT TMPDIR=${talvor_test_tmpdir})
endif()

function(talvor_library pkg)
  cmake_parse_arguments(ARG "NO_UNITY;OPTIMIZED" "" "SOURCES;DEPS" ${ARGN})
  add_library(talvor_${pkg} STATIC ${ARG_SOURCES})
  if(ARG_OPTIMIZED)
    target_compile_options(talvor_${pkg} PRIVATE ${talvor_optimized_cxx_flags})
  endif()
  target_include_directories(talvor_${pkg} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(talvor_${pkg} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY TALVOR_LIBRARIES talvor_${pkg})
  if(NOT ARG_NO_UNITY)
    talvor_unity(talvor_${pkg})
  endif()
endfunction()

# talvor_unity(<target>): the target's sources compile in unity batches (talvor_library does this
# for package libraries; the test doubles' libraries and test programs of their own call it).
function(talvor_unity target)
  if(TALVOR_UNITY)
    # At the end of the directory, so that source properties set after this call are seen.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL talvor_library_unity ${target})")
  endif()
endfunction()

# The library's sources in unity batches, except generated ones, those with flags of their own (a
# per-source definition or option would otherwise apply to the whole batch, or be lost) and those
# marked SKIP_UNITY_BUILD_INCLUSION.
function(talvor_library_unity target)
  get_target_property(sources ${target} SOURCES)
  set(candidates)
  foreach(f ${sources})
    get_filename_component(abs ${f} ABSOLUTE)
    string(FIND "${abs}" "${PROJECT_SOURCE_DIR}/src/" in_src)
    if(NOT abs MATCHES "\\.cpp$" OR NOT in_src EQUAL 0)
      continue()
    endif()
    set(own_flags FALSE)
    foreach(p GENERATED COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(v ${abs} ${p})
      if(v)
        set(own_flags TRUE)
      endif()
    endforeach()
    if(NOT own_flags)
      list(APPEND candidates ${abs})
    endif()
  endforeach()
  list(LENGTH candidates n)
  if(n LESS 2)
    return()
  endif()
  talvor_unity_batches(${target} ${TALVOR_UNITY_BATCH} batches batched ${candidates})
  # GCC takes an included source for a header and warns about its types that use the anonymous
  # namespace; a batch includes each source once, so there is nothing to warn about.
  set_source_files_properties(${batches} PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
  target_sources(${target} PRIVATE ${batches})
  set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# Unity batches (of a library's or a test executable's sources), written here rather than by
# CMake's UNITY_BUILD: those name every source by its absolute path, so the same object misses
# the compiler cache in every other clone. These include the sources relative to src/ (an include directory of every
# package), so a batch's text is the same wherever the tree is. A source with the property
# SKIP_UNITY_BUILD_INCLUSION (set before the package's talvor_package call) stays on its own.
function(talvor_unity_batches target size out_var batched_var)
  set(sources)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE)
    get_source_file_property(skip ${abs} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      list(APPEND sources ${abs})
    endif()
  endforeach()
  list(LENGTH sources n)
  if(n EQUAL 0)
    set(${out_var} "" PARENT_SCOPE)
    set(${batched_var} "" PARENT_SCOPE)
    return()
  endif()
  if(size LESS_EQUAL 0 OR size GREATER n)
    set(size ${n})
  endif()
  # As few batches as the size allows, of even length: 33 sources at 32 make batches of 17 and 16,
  # not 32 and 1.
  math(EXPR count "(${n} + ${size} - 1) / ${size}")
  set(batches)
  set(content "")
  set(taken 0)
  set(index 0)
  math(EXPR ends "${n} * (${index} + 1) / ${count}")
  foreach(f ${sources})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${f})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR taken "${taken} + 1")
    if(taken EQUAL ends)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}")
      list(APPEND batches ${batch})
      set(content "")
      math(EXPR index "${index} + 1")
      math(EXPR ends "${n} * (${index} + 1) / ${count}")
    endif()
  endforeach()
  set(${out_var} ${batches} PARENT_SCOPE)
  set(${batched_var} ${sources} PARENT_SCOPE)
endfunction()

function(talvor_test pkg)
  cmake_parse_arguments(ARG "NO_UNITY" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  set(target talvor_${pkg}_test)
  if(TALVOR_TEST_UNITY AND NOT ARG_NO_UNITY)
    talvor_unity_batches(${target} ${TALVOR_TEST_UNITY_BATCH} batches batched ${ARG_SOURCES})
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
  target_compile_options(${target} PRIVATE ${talvor_test_cxx_flags})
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
    PROPERTIES LABELS ${pkg} TIMEOUT ${ARG_TIMEOUT} ${talvor_test_env})
endfunction()

function(talvor_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_bench ${ARG_SOURCES})
  target_link_libraries(${name}_bench PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# talvor_package(<pkg> DEPS <libs>... [TEST_DEPS <libs>...] [TEST_TIMEOUT <s>] [NO_UNITY]
#                [NO_LIB_UNITY] [OPTIMIZED])
#
# The usual shape of a package directory: every *.cpp except *_test.cpp goes into the library
# talvor_<pkg>; every *_test.cpp into the test executable "<pkg>.test". Dependencies stay explicit.
# NO_UNITY compiles the test sources one by one, NO_LIB_UNITY the library's; OPTIMIZED gives the
# library TALVOR_OPTIMIZED_CXX_FLAGS.
function(talvor_package pkg)
  cmake_parse_arguments(ARG "NO_UNITY;NO_LIB_UNITY;OPTIMIZED" "TEST_TIMEOUT" "DEPS;TEST_DEPS" ${ARGN})
  set(unity_flag)
  if(ARG_NO_UNITY)
    set(unity_flag NO_UNITY)
  endif()
  set(lib_flags)
  if(ARG_NO_LIB_UNITY)
    set(lib_flags NO_UNITY)
  endif()
  if(ARG_OPTIMIZED)
    list(APPEND lib_flags OPTIMIZED)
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
  talvor_library(${pkg} ${lib_flags} SOURCES ${lib_sources} DEPS ${ARG_DEPS})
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
