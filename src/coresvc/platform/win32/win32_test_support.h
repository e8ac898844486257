// A temporary folder of one test, named by process and test so that tests
// running side by side never share it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zvk::coresvc {

class Win32TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    auto base = std::filesystem::path(temp) / ("zvk-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(base);
    dir_ = std::filesystem::canonical(base);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

}  // namespace zvk::coresvc
