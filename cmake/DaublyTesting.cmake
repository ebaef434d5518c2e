# GoogleTest from Debian's source package, built with our own flags so that the
# same tests build natively and with the mingw-w64 cross compiler.
if(BUILD_TESTING AND NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
endif()

# daubly_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l]
#                  [INCLUDE_ROOTS folder...])
# A test sees tests/ and the folders of the libraries it links; other
# folders (bench code a test compares with) are named in INCLUDE_ROOTS.
# One test executable; natively each test case is its own CTest test, under
# Wine the whole executable is one CTest test (discovery would start Wine per
# case). The cross-compiling emulator runs the Windows executables.
function(daubly_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;INCLUDE_ROOTS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
  daubly_include_root(${name} PRIVATE tests ${T_INCLUDE_ROOTS})
  target_compile_definitions(${name} PRIVATE
    DAUBLY_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DAUBLY_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    if(T_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# A test program that loads the built plug-in module as a host does: it gets
# LoadedEntry() (tests/support/module_under_test.cpp), the module's path and
# a dependency on it. On Windows the module is found beside the test
# executable, in bin/.
function(daubly_test_loads_module name)
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/module_under_test.cpp)
  add_dependencies(${name} DaublyAcquire)
  if(WIN32)
    target_compile_definitions(${name} PRIVATE DAUBLY_PLUGIN_PATH="$<TARGET_FILE_NAME:DaublyAcquire>")
  else()
    target_compile_definitions(${name} PRIVATE DAUBLY_PLUGIN_PATH="$<TARGET_FILE:DaublyAcquire>")
  endif()
endfunction()

# daubly_skipped_test(NAME REASON)
# Stands in for a test that this build cannot make (a library or program it
# needs is missing): a warning at configure time, and a test that CTest
# counts and lists as skipped, so that the test never just disappears.
function(daubly_skipped_test name reason)
  message(WARNING "${name} is skipped: ${reason}")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
endfunction()
