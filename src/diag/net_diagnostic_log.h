// The local network-diagnosis log ui_net_diag.txt: one "[YYYY-MM-DD HH:MM:SS]
// text" line per request failure, root switch, endpoint race, bootstrap fetch
// and node drift, trimmed to its newest part once it passes 80 KB. Every line
// also feeds the crash-report snapshot. Everything runs on the event loop, so
// appends and trims never interleave; no operation throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"

namespace zvk::diag {

class NetDiagnosticLog {
 public:
  static constexpr std::int64_t kTrimThreshold = 81920;
  static constexpr std::size_t kKeepChars = 61440;
  static constexpr char kTrimMarker[] = "(...旧日志已截断...)";

  // The environment line's items after "platform=Windows" ("apiRootUrl=...",
  // ...), pushed one by one by the API client's reader; when it throws, the
  // items pushed so far are written.
  using EnvironmentItems = std::function<void(std::vector<std::string>& items)>;
  static void setEnvironmentSource(EnvironmentItems source);

  // Opens the log for this run: makes the folder, trims, and writes the start
  // marker and the environment line. Before this, lines are dropped.
  static void init(std::filesystem::path file);
  static const std::optional<std::filesystem::path>& file();
  // The file's path, or "" before init.
  static std::string getFilePath();

  static void logInfo(const std::string& text);
  static void logRaceProbe();
  static void logRequestError(const std::string& method, const std::string& path, const std::string& baseUrl,
                              const std::optional<std::string>& error = std::nullopt,
                              std::optional<int> statusCode = std::nullopt,
                              const std::optional<std::string>& extra = std::nullopt);
  static void logUrlSwitch(const std::string& from, const std::string& reason, const std::string& to);
  static void logCloudApiFetch(const std::string& source, const std::string& url, bool ok,
                               const std::optional<std::string>& detail = std::nullopt);
  static void logCloudApiAllFailed(long count);

  // The whole file (malformed UTF-8 replaced), or the placeholder texts.
  static std::string readAll();
  // Empties the file and writes the clearing marker and the environment line.
  static void clear();
  // Opens the file in Notepad (an argument vector, no shell) and waits until
  // it is closed; false when there is no file or Notepad cannot start.
  static Task<bool> openInSystem();

  static std::int64_t writtenSize();
  // How often a trim check has read the whole file (tests).
  static std::int64_t fullReads();
  // Back to the uninitialised state (tests).
  static void resetForTests();

 private:
  static void append(const std::string& text);
  static void trim();
  static std::string environmentLine();
};

}  // namespace zvk::diag
