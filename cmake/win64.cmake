# The Windows build: every library of the app, the app DLL, zevkarocoresvc and
# their tests, which run under wine64. GoogleTest is built from Debian's
# source of it; Asio, Beast and nlohmann-json are header-only and come from
# the build machine through folders that hold only them; the other libraries
# are built for this toolchain from Debian's sources into a cache outside the
# tree (scripts/win64-deps).
find_package(Threads REQUIRED)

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
set(ZVK_BUILD_BENCH OFF)

# Header-only libraries through folders holding only them, so that no other
# header of the build machine is found by the Windows compiler.
function(zvk_headers_only target folder)
  set(dir ${CMAKE_BINARY_DIR}/${folder}-only)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK /usr/include/${folder} ${dir}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${dir})
endfunction()
zvk_headers_only(zvk_boost_headers boost)
target_compile_definitions(zvk_boost_headers INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(zvk_boost_headers INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS zvk_boost_headers)
zvk_headers_only(zvk_json_headers nlohmann)
add_library(nlohmann_json::nlohmann_json ALIAS zvk_json_headers)
# Debian's stb folder holds only stb's headers.
set(STB_INCLUDE_DIR /usr/include/stb CACHE PATH "stb's headers")

# The third-party libraries, under the Linux build's target names (their test
# uses the project's helpers).
include(cmake/zvk.cmake)
include(cmake/win64-deps.cmake)

set(ZVK_SUBSYSTEMS asio core zstd runner diag appdata psox api proxy troubleshoot ui shell screens app coresvc)
# The stand-ins, the developer tools and the benchmarks are Linux programs.
set(ZVK_EXTRA_FOLDERS "")

# The stand-ins of the client's side under wine: the runner and the core
# (standins/CMakeLists.txt picks them on Windows).
list(APPEND ZVK_EXTRA_FOLDERS standins)
