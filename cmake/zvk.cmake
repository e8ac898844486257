# Project-wide helpers: warnings, libraries made from a folder, tests beside the code.

set(ZVK_WARNING_FLAGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)

function(zvk_warnings target)
  target_compile_options(${target} PRIVATE ${ZVK_WARNING_FLAGS})
endfunction()

# zvk_asio_pch(TARGET): TARGET compiles with the event loop's shared
# precompiled header (src/asio).
function(zvk_asio_pch target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM zvk_asio_pch_program_owner)
  else()
    target_precompile_headers(${target} REUSE_FROM zvk_asio_pch_owner)
  endif()
endfunction()

# zvk_library(NAME DIR <folder under src> [DEPS ...] [TEST_DEPS ...] [EXCLUDE <regex>] [PCH])
# Every .cpp under the folder is a source, except *_test.cpp (tests), *_fuzz.cpp,
# the other platform's folders (win32/ and windows/ off Windows, posix/ on it),
# and files matching EXCLUDE.
# The *_test.cpp files form one test executable NAME_tests, registered with CTest
# (zvk_test_program).
function(zvk_library name)
  cmake_parse_arguments(A "PCH" "DIR;EXCLUDE" "DEPS;TEST_DEPS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/src/${A_DIR})
  # Matched below the folder only, so a checkout's own path cannot exclude files.
  file(GLOB_RECURSE rel RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    set(other_platform "(^|/)posix/")
  else()
    set(other_platform "(^|/)(win32|windows)/")
  endif()
  list(FILTER rel EXCLUDE REGEX "${other_platform}")
  list(TRANSFORM rel PREPEND ${dir}/ OUTPUT_VARIABLE all)
  set(srcs ${all})
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz)\\.cpp$|/testdata/")
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  zvk_warnings(${name})
  if(A_PCH)
    zvk_asio_pch(${name})
  endif()

  if(ZVK_BUILD_TESTS)
    set(tests ${all})
    list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
    if(tests)
      # Every library's tests fail on a lookup or dial off loopback (docs/runner.md); the
      # Windows build holds no client library with the rule.
      if(NOT WIN32 AND NOT name MATCHES "^zvk_(core|zstd|coresvc)$")
        list(APPEND tests ${PROJECT_SOURCE_DIR}/src/core/net/loopback_guard_test.cpp)
      endif()
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${A_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${name}_tests PRIVATE ZVK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      zvk_warnings(${name}_tests)
      if(A_PCH)
        zvk_asio_pch(${name}_tests)
      endif()
      zvk_test_program(${name}_tests 300)
    endif()
  endif()
endfunction()

# zvk_test_program(TARGET TIMEOUT): registers a GoogleTest program with CTest,
# run in its build folder: on Linux each test on its own; on Windows the whole
# program as one test under wine (each wine start costs a second), its results
# in an XML file (a relative path: wine reads a Unix one as a folder of the
# current drive) that scripts/win64-test-counts reads.
function(zvk_test_program target timeout)
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target} --gtest_output=xml:test-results/${target}.xml
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target} PROPERTIES TIMEOUT ${timeout} FIXTURES_REQUIRED wine)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT ${timeout})
  endif()
endfunction()

# zvk_platform_sources(VAR DIR): the sources of DIR/platform/posix or
# DIR/platform/win32, this build's, without tests (*_test.cpp) and test
# programs (*_helper.cpp), for the folders outside src/ that keep a seam.
function(zvk_platform_sources var dir)
  if(WIN32)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/platform/win32/*.cpp)
  else()
    file(GLOB found CONFIGURE_DEPENDS ${dir}/platform/posix/*.cpp)
  endif()
  list(FILTER found EXCLUDE REGEX "(_test|_helper)\\.cpp$")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# zvk_client_browser_test(NAME SCRIPT [SERIAL]): a Chromium test of the whole
# client, given the runner, the stand-in service and nodes, the UI's
# node_modules and the screenshot folder. SERIAL: it runs alone (it connects on
# the default ports, or bounds a connect by the user's patience).
# The Windows client has its own (standins/runner/testing/windows_client_browser_test.mjs).
function(zvk_client_browser_test name script)
  if(WIN32)
    return()
  endif()
  cmake_parse_arguments(A "SERIAL" "" "" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${ZVK_NODE} ${script}
            $<TARGET_FILE:zevkaro-runner> $<TARGET_FILE:zvk-standin-service> $<TARGET_FILE:zvk-standin-nodes>
            ${ZVK_UI_NODE_MODULES} ${CMAKE_BINARY_DIR}/ui-screenshots)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
