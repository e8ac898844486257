# The third-party libraries of the Windows build: static, built from Debian's
# source packages by scripts/win64-deps into a cache outside the tree, and
# imported under the names the Linux build gets from find_package and
# pkg-config, so that the libraries' own CMake files serve both builds.
set(ZVK_WIN64_DEPS_FILE "" CACHE FILEPATH
  "A file setting ZVK_WIN64_DEP_<NAME> to each library's prefix; empty: scripts/win64-deps writes one at configure time")

if(ZVK_WIN64_DEPS_FILE)
  include(${ZVK_WIN64_DEPS_FILE})
else()
  # Every entry cached, this takes well under a second; else it builds them.
  set(zvk_deps_file ${CMAKE_BINARY_DIR}/win64-deps-prefixes.cmake)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/win64-deps --cmake ${zvk_deps_file}
    RESULT_VARIABLE zvk_deps_rc)
  if(NOT zvk_deps_rc EQUAL 0)
    message(FATAL_ERROR "scripts/win64-deps failed (${zvk_deps_rc})")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/win64-deps ${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake)
  include(${zvk_deps_file})
endif()

# zvk_win64_import(TARGET PREFIX LIBRARY [DEFINES ...] [LINK ...])
function(zvk_win64_import target prefix library)
  cmake_parse_arguments(A "" "" "DEFINES;LINK" ${ARGN})
  if(NOT EXISTS ${prefix}/lib/${library})
    message(FATAL_ERROR "${target}: ${prefix}/lib/${library} is missing; run scripts/win64-deps")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${prefix}/lib/${library}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
    INTERFACE_COMPILE_DEFINITIONS "${A_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${A_LINK}")
endfunction()

zvk_win64_import(OpenSSL::Crypto ${ZVK_WIN64_DEP_OPENSSL} libcrypto.a LINK ws2_32 gdi32 crypt32 bcrypt)
zvk_win64_import(OpenSSL::SSL ${ZVK_WIN64_DEP_OPENSSL} libssl.a LINK OpenSSL::Crypto)
# Without the *_STATIC defines their headers declare every function dllimport.
zvk_win64_import(PkgConfig::PCRE2 ${ZVK_WIN64_DEP_PCRE2} libpcre2-8.a DEFINES PCRE2_STATIC)
zvk_win64_import(PkgConfig::CARES ${ZVK_WIN64_DEP_C_ARES} libcares.a
  DEFINES CARES_STATICLIB LINK ws2_32 advapi32 iphlpapi)
zvk_win64_import(PkgConfig::QRENCODE ${ZVK_WIN64_DEP_QRENCODE} libqrencode.a)
zvk_win64_import(ZLIB::ZLIB ${ZVK_WIN64_DEP_ZLIB} libz.a)
zvk_win64_import(PkgConfig::LIBZSTD ${ZVK_WIN64_DEP_LIBZSTD} libzstd.a)

# Each library linked and called once, under wine.
if(ZVK_BUILD_TESTS)
  add_executable(zvk_win64_deps_tests ${CMAKE_CURRENT_LIST_DIR}/win64-deps_test.cpp)
  target_link_libraries(zvk_win64_deps_tests PRIVATE OpenSSL::SSL PkgConfig::PCRE2 PkgConfig::CARES
    PkgConfig::QRENCODE ZLIB::ZLIB PkgConfig::LIBZSTD GTest::gtest GTest::gtest_main)
  zvk_warnings(zvk_win64_deps_tests)
  add_test(NAME zvk_win64_deps_tests COMMAND zvk_win64_deps_tests
    --gtest_output=xml:test-results/zvk_win64_deps_tests.xml WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(zvk_win64_deps_tests PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine)
endif()
