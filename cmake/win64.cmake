# The Windows build: zevkarocoresvc with its fake core and console host, the
# client's Windows platform layer, and their tests, which run under wine64.
include(cmake/zvk.cmake)
find_package(Threads REQUIRED)

# GoogleTest from Debian's source package, built with this toolchain.
if(ZVK_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  enable_testing()
  # Every test program runs in one wine prefix under the build folder; it is
  # made once, before them, rather than by whichever test starts first.
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)
endif()

# Asio's headers through a folder holding only boost/, so that no other
# header of the build machine is found by the Windows compiler.
set(ZVK_BOOST_ONLY ${CMAKE_BINARY_DIR}/boost-only)
file(MAKE_DIRECTORY ${ZVK_BOOST_ONLY})
file(CREATE_LINK /usr/include/boost ${ZVK_BOOST_ONLY}/boost SYMBOLIC)
add_library(zvk_boost_headers INTERFACE)
target_include_directories(zvk_boost_headers SYSTEM INTERFACE ${ZVK_BOOST_ONLY})
target_compile_definitions(zvk_boost_headers INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(zvk_boost_headers INTERFACE ws2_32 mswsock)

# The third-party libraries, under the Linux build's target names.
include(cmake/win64-deps.cmake)

add_subdirectory(src/coresvc)
add_subdirectory(src/api/platform)
