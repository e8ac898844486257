// The local network-diagnosis log: one line per request failure, root switch
// and bootstrap fetch, appended to its file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zvk::diag {

class NetDiagnosticLog {
 public:
  // Where lines go; before this, lines are dropped.
  static void init(std::filesystem::path file);
  static const std::optional<std::filesystem::path>& file();

  static void logRequestError(const std::string& method, const std::string& path, const std::string& baseUrl,
                              const std::optional<std::string>& error = std::nullopt,
                              std::optional<int> statusCode = std::nullopt,
                              const std::optional<std::string>& extra = std::nullopt);
  static void logUrlSwitch(const std::string& from, const std::string& reason, const std::string& to);
  static void logCloudApiFetch(const std::string& source, const std::string& url, bool ok,
                               const std::optional<std::string>& detail = std::nullopt);
  static void logCloudApiAllFailed(long count);
  // Appends one line with the time in front; failures are swallowed.
  static void append(const std::string& line);
};

}  // namespace zvk::diag
