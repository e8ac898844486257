// The core's and the runner's text files in the run directory: bounded by
// trimming, deleted before a start so that a report never shows an old
// failure, and read (head and tail only) for diagnostic reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"

namespace zvk::proxy {

class CoreLogFiles {
 public:
  // The platform's own: a backslash on Windows.
  static constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
  static constexpr std::uint64_t kTrimAbove = 31'457'280;  // 30 MiB
  static constexpr std::uint64_t kTrimTo = 20'971'520;     // 20 MiB
  static constexpr std::int64_t kTrimPeriodMs = 600'000;
  static constexpr int kHeadLines = 30;
  static constexpr int kTailLines = 120;

  // Cuts a file above 30 MiB to its last 20 MiB (on a byte boundary). Logs, never throws.
  static Task<void> trimOneLog(std::string path);
  // "psox_output.log", then "sox_stderr.log" of the run directory.
  static Task<void> trimPsoxLogs();
  static Task<void> trimPsoxLogsIn(std::string dir);
  // Starts, once per process, a trim every 10 minutes while the connection is up.
  static void ensureConnectedLogTrimTimer(const asio::any_io_executor& executor);
  // Deletes "sox_last_error.log" and "psox_output.log"; silent on every error.
  static Task<void> clearWindowsErrorLogs();
  static Task<void> clearWindowsErrorLogsIn(std::string dir);

  // Head (20) and tail (80) lines of "sox_last_error.log"; nothing when absent or empty.
  static Task<std::optional<std::string>> readWindowsLastErrorLog();
  static Task<std::optional<std::string>> readWindowsLastErrorLogIn(std::string dir);
  // "=== name ===" sections of the start-up logs, head and tail of each; nothing when all are empty.
  static Task<std::optional<std::string>> readProxySoxLogFile();
  static Task<std::optional<std::string>> readProxySoxLogFileIn(std::string dir);

  // The first headLines and last tailLines lines with one omission line between them.
  static std::string extractHeadAndTailLines(const std::string& text, int headLines = kHeadLines,
                                             int tailLines = kTailLines);
  // The same result for a file, read in chunks: a large log is never held whole.
  static std::string readHeadAndTailLines(const std::string& path, int headLines = kHeadLines,
                                          int tailLines = kTailLines);
  // The whole file, malformed UTF-8 replaced by U+FFFD. Throws core::fs::FsError.
  static Task<std::string> readTextFileAllowMalformed(std::string path);
  // Parts joined by the separator; inner and trailing slashes of each part removed.
  static std::string joinPath(const std::vector<std::optional<std::string>>& parts, char separator = kSeparator);
  // The last part of a path after "\" or "/".
  static std::string fileName(const std::string& path);

  // Forgets the periodic timer (tests).
  static void resetForTests();
};

}  // namespace zvk::proxy
