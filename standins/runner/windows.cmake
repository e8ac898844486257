# The stand-in runner for Windows, run under wine: it loads the Windows app
# library and starts the Windows stand-in core. Paths built in are on wine's
# drive Z:, the root of the build machine's file system.
# The runner builds without the app: it is given one with --app.
if(TARGET zvkapp)
  set(zvk_runner_app "Z:$<TARGET_FILE:zvkapp>")
else()
  set(zvk_runner_app "")
endif()
target_compile_definitions(zevkaro-runner PRIVATE
  ZVK_DEFAULT_APP_LIBRARY="${zvk_runner_app}" ZVK_DEFAULT_CORE_PROGRAM="Z:$<TARGET_FILE:zevkarosox64>")
add_dependencies(zevkaro-runner zevkarosox64)

if(ZVK_BUILD_TESTS)
  # The runner's children under wine: inherited handles, the job, a second start.
  add_executable(zvk_runner_child_helper platform/win32/child_helper.cpp)
  target_link_libraries(zvk_runner_child_helper PRIVATE zvk_standin_runner)
  zvk_warnings(zvk_runner_child_helper)
  target_compile_definitions(zvk_runner_child_helper_use INTERFACE ZVK_CHILD_HELPER="Z:$<TARGET_FILE:zvk_runner_child_helper>")
  add_dependencies(zvk_runner_child_helper_use zvk_runner_child_helper)
  add_executable(zvk_standin_runner_tests platform/win32/child_process_test.cpp)
  target_link_libraries(zvk_standin_runner_tests PRIVATE zvk_standin_runner zvk_runner_child_helper_use
    GTest::gtest GTest::gtest_main)
  target_compile_definitions(zvk_standin_runner_tests PRIVATE ZVK_STANDIN_CORE_PROGRAM="Z:$<TARGET_FILE:zevkarosox64>")
  add_dependencies(zvk_standin_runner_tests zevkarosox64)
  zvk_warnings(zvk_standin_runner_tests)
  add_test(NAME zvk_standin_runner_tests COMMAND zvk_standin_runner_tests
    --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/zvk_standin_runner_tests.xml)
  set_tests_properties(zvk_standin_runner_tests PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine)
endif()

# The whole Windows client under wine, in Debian's Chromium outside it, against
# the Debian stand-in service and trojan nodes (the far side of the network) of
# the dev build, which scripts/test builds first. Alone: it connects on the
# default ports, as the Debian client tests do (ZVK_DEBIAN_STANDINS: standins/CMakeLists.txt).
if(ZVK_BUILD_TESTS AND TARGET zvkapp)
  find_program(ZVK_NODE node REQUIRED)
  add_test(NAME windows_client_browser
    COMMAND ${ZVK_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/testing/windows_client_browser_test.mjs
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:zevkaro-runner> $<TARGET_FILE:zvkapp>
            $<TARGET_FILE:zevkarosox64> ${ZVK_DEBIAN_STANDINS}/service/zvk-standin-service
            ${ZVK_DEBIAN_STANDINS}/trojan/zvk-standin-nodes ${ZVK_UI_NODE_MODULES} ${CMAKE_BINARY_DIR}/ui-screenshots)
  set_tests_properties(windows_client_browser PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE FIXTURES_REQUIRED wine)
endif()
