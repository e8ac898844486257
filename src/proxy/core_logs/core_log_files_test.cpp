#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "core/store/test_dir.h"
#include "core/testing/environment.h"
#include "proxy/core_logs/core_log_files.h"

namespace zvk::proxy {
namespace {

using core::testing::TestDir;

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string numberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  return text;
}

template <class T>
T run(Task<T> task) {
  asio::io_context io;
  return core::runToEnd(io, std::move(task));
}
void run(Task<void> task) {
  asio::io_context io;
  core::runToEnd(io, [](Task<void> t) -> Task<bool> {
    co_await std::move(t);
    co_return true;
  }(std::move(task)));
}

TEST(CoreLogFiles, TrimKeepsTheLastTwentyMebibytesOfAFileAboveThirty) {
  TestDir dir;
  const auto path = dir.file("psox_output.log");
  // Exactly 30 MiB stays; one byte more is cut to the last 20 MiB.
  writeText(path, "");
  std::filesystem::resize_file(path, CoreLogFiles::kTrimAbove);
  run(CoreLogFiles::trimOneLog(path));
  EXPECT_EQ(std::filesystem::file_size(path), CoreLogFiles::kTrimAbove);

  std::filesystem::resize_file(path, CoreLogFiles::kTrimAbove + 1);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(CoreLogFiles::kTrimAbove + 1 - CoreLogFiles::kTrimTo));
    f << "FIRST";
    f.seekp(static_cast<std::streamoff>(CoreLogFiles::kTrimAbove - 4));
    f << "LAST!";
  }
  core::LogCapture logs;
  run(CoreLogFiles::trimOneLog(path));
  ASSERT_EQ(std::filesystem::file_size(path), CoreLogFiles::kTrimTo);
  const auto kept = TestDir::read(path);
  EXPECT_EQ(std::string(kept.begin(), kept.begin() + 5), "FIRST");
  EXPECT_EQ(std::string(kept.end() - 5, kept.end()), "LAST!");
  EXPECT_TRUE(logs.contains("_trimOneLog: psox_output.log 30.0MB -> 20.0MB"));
}

TEST(CoreLogFiles, TrimAndClearAreQuietAboutMissingFilesAndDirectories) {
  TestDir dir;
  core::LogCapture logs;
  run(CoreLogFiles::trimPsoxLogsIn(dir.file("absent")));
  run(CoreLogFiles::clearWindowsErrorLogsIn(dir.file("absent")));
  EXPECT_TRUE(logs.lines().empty());

  writeText(dir.file("sox_last_error.log"), "old failure");
  writeText(dir.file("psox_output.log"), "old output");
  writeText(dir.file("sox_stderr.log"), "kept");
  run(CoreLogFiles::clearWindowsErrorLogsIn(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.file("sox_last_error.log")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("psox_output.log")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("sox_stderr.log")));
}

TEST(CoreLogFiles, HeadAndTailKeepTheEndsWithOneOmissionLine) {
  struct Case {
    int lines, head, tail;
    std::string expected;
  };
  const Case cases[] = {
      {150, 30, 120, numberedLines(150)},  // exactly head + tail: whole
      {5, 2, 1, "line 1\nline 2\n...(omitted 2 lines)...\nline 5"},
      {4, 0, 1, "...(omitted 3 lines)...\nline 4"},
      {4, 1, 0, "line 1\n...(omitted 3 lines)..."},
  };
  TestDir dir;
  for (const auto& c : cases) {
    const auto text = numberedLines(c.lines);
    EXPECT_EQ(CoreLogFiles::extractHeadAndTailLines(text, c.head, c.tail), c.expected) << c.lines;
    writeText(dir.file("f.log"), text);
    EXPECT_EQ(CoreLogFiles::readHeadAndTailLines(dir.file("f.log"), c.head, c.tail), c.expected) << c.lines;
  }
  EXPECT_EQ(CoreLogFiles::extractHeadAndTailLines(""), "");
  // A trailing line break makes an empty last line, in both readers.
  writeText(dir.file("f.log"), "a\nb\nc\n");
  EXPECT_EQ(CoreLogFiles::readHeadAndTailLines(dir.file("f.log"), 1, 1), "a\n...(omitted 2 lines)...\n");
  EXPECT_EQ(CoreLogFiles::extractHeadAndTailLines("a\nb\nc\n", 1, 1), "a\n...(omitted 2 lines)...\n");
}

TEST(CoreLogFiles, ReadersAnswerTheLastErrorAndTheStartupLogs) {
  TestDir dir;
  EXPECT_EQ(run(CoreLogFiles::readWindowsLastErrorLogIn(dir.path())), std::nullopt);
  EXPECT_EQ(run(CoreLogFiles::readProxySoxLogFileIn(dir.path())), std::nullopt);
  writeText(dir.file("sox_last_error.log"), "");
  EXPECT_EQ(run(CoreLogFiles::readWindowsLastErrorLogIn(dir.path())), std::nullopt);

  writeText(dir.file("sox_last_error.log"), numberedLines(150));
  const auto last = run(CoreLogFiles::readWindowsLastErrorLogIn(dir.path()));
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, CoreLogFiles::extractHeadAndTailLines(numberedLines(150), 20, 80));
  EXPECT_NE(last->find("line 20\n...(omitted 50 lines)...\nline 71\n"), std::string::npos);

  // Invalid UTF-8 is replaced, not an error.
  writeText(dir.file("startup_timing.log"), "t0\n\xff\xfe ok");
  const auto startup = run(CoreLogFiles::readProxySoxLogFileIn(dir.path()));
  ASSERT_TRUE(startup);
  EXPECT_EQ(startup->rfind("=== startup_timing.log ===\nt0\n\xEF\xBF\xBD\xEF\xBF\xBD ok\n=== sox_last_error.log ===\n", 0), 0u);
  EXPECT_EQ(run(CoreLogFiles::readTextFileAllowMalformed(dir.file("startup_timing.log"))), "t0\n\xEF\xBF\xBD\xEF\xBF\xBD ok");
}

TEST(CoreLogFiles, ReadersWithoutARunDirectoryAnswerNothing) {
  core::testing::unsetEnvironment("ZVK_WINDOWS_RUN_DIRECTORY");
  core::LogCapture logs;
  EXPECT_EQ(run(CoreLogFiles::readWindowsLastErrorLog()), std::nullopt);
  EXPECT_EQ(run(CoreLogFiles::readProxySoxLogFile()), std::nullopt);
  run(CoreLogFiles::trimPsoxLogs());
  run(CoreLogFiles::clearWindowsErrorLogs());
  EXPECT_TRUE(logs.contains("读取 sox_last_error.log 异常: "));
  EXPECT_TRUE(logs.contains("读取 psox 日志异常: "));
  EXPECT_TRUE(logs.contains("_trimPsoxLogs error: "));
}

TEST(CoreLogFiles, JoinPathDropsEmptyPartsAndInnerSlashes) {
  using P = std::vector<std::optional<std::string>>;
  EXPECT_EQ(CoreLogFiles::joinPath(P{"C:\\dir\\\\", "\\sub/", "file.txt"}, '\\'), "C:\\dir\\sub\\file.txt");
  EXPECT_EQ(CoreLogFiles::joinPath(P{"C:\\app\\", "psox_output.log"}, '\\'), "C:\\app\\psox_output.log");
  EXPECT_EQ(CoreLogFiles::joinPath(P{"/", "tmp"}, '/'), "//tmp");
  EXPECT_EQ(CoreLogFiles::joinPath(P{std::nullopt, "/a", "", "b//"}, '/'), "a/b");
  EXPECT_EQ(CoreLogFiles::joinPath(P{"\\", "x"}, '\\'), "\\\\x");
}

}  // namespace
}  // namespace zvk::proxy
