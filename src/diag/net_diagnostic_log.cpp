#include "diag/net_diagnostic_log.h"

#include <chrono>
#include <ctime>
#include <fstream>

#include "core/async/clock.h"

namespace zvk::diag {

namespace {
std::optional<std::filesystem::path>& target() {
  static std::optional<std::filesystem::path> path;
  return path;
}

std::string stamp() {
  const auto ms = core::Clock::current().wallMs();
  const std::time_t seconds = ms / 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms % 1000));
  return std::string(text) + millis;
}
}  // namespace

void NetDiagnosticLog::init(std::filesystem::path file) { target() = std::move(file); }

const std::optional<std::filesystem::path>& NetDiagnosticLog::file() { return target(); }

void NetDiagnosticLog::append(const std::string& line) {
  if (!target()) return;
  try {
    std::error_code ec;
    if (target()->has_parent_path()) std::filesystem::create_directories(target()->parent_path(), ec);
    std::ofstream out(*target(), std::ios::app | std::ios::binary);
    out << stamp() << " " << line << "\n";
  } catch (...) {
    // Diagnostics never fail their caller.
  }
}

void NetDiagnosticLog::logRequestError(const std::string& method, const std::string& path, const std::string& baseUrl,
                                       const std::optional<std::string>& error, std::optional<int> statusCode,
                                       const std::optional<std::string>& extra) {
  std::string line = "[请求异常] " + method + " " + baseUrl + path;
  if (statusCode) line += " status=" + std::to_string(*statusCode);
  if (error) line += " err=" + *error;
  if (extra && !extra->empty()) line += " (" + *extra + ")";
  append(line);
}

void NetDiagnosticLog::logUrlSwitch(const std::string& from, const std::string& reason, const std::string& to) {
  append("[地址切换] " + from + " -> " + to + " reason=" + reason);
}

void NetDiagnosticLog::logCloudApiFetch(const std::string& source, const std::string& url, bool ok,
                                        const std::optional<std::string>& detail) {
  append("[云端引导/" + source + "] " + url + " " + (ok ? "成功" : "失败") + " " + detail.value_or(""));
}

void NetDiagnosticLog::logCloudApiAllFailed(long count) {
  append("[云端引导] 所有候选地址均失败 累计失败次数=" + std::to_string(count));
}

}  // namespace zvk::diag
