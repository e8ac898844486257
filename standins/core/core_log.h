// Log lines in the proxy core's style ("+0000 2026-01-01 00:00:00 INFO [id 0ms] ...").
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace zvk::standins {

enum class LogLevel { trace, debug, info, warn, error, fatal };

// Nothing for an unknown level name.
bool parseLogLevel(std::string_view name, LogLevel& level);

class CoreLog {
 public:
  // Writes to `out` (not owned); `timestamp` selects the dated form.
  CoreLog(std::ostream& out, LogLevel level, bool timestamp);
  // Writes to the file instead; false when it cannot be opened.
  bool openFile(const std::string& path);

  void write(LogLevel level, std::string_view message);
  // A connection line: "[id elapsed] message".
  void connection(LogLevel level, std::uint32_t id, std::chrono::steady_clock::time_point since,
                  std::string_view message);

  void trace(std::string_view m) { write(LogLevel::trace, m); }
  void debug(std::string_view m) { write(LogLevel::debug, m); }
  void info(std::string_view m) { write(LogLevel::info, m); }
  void warn(std::string_view m) { write(LogLevel::warn, m); }
  void error(std::string_view m) { write(LogLevel::error, m); }

 private:
  std::ostream* out_;
  std::unique_ptr<std::ofstream> file_;
  LogLevel level_;
  bool timestamp_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
};

}  // namespace zvk::standins
