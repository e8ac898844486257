#include "core_log.h"

#include <ctime>
#include <iomanip>
#include <sstream>

#include "core/util/local_time.h"

namespace zvk::standins {

namespace {
const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "TRACE";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warn: return "WARN";
    case LogLevel::error: return "ERROR";
    case LogLevel::fatal: return "FATAL";
  }
  return "INFO";
}
}  // namespace

bool parseLogLevel(std::string_view name, LogLevel& level) {
  if (name == "trace") level = LogLevel::trace;
  else if (name == "debug") level = LogLevel::debug;
  else if (name == "info") level = LogLevel::info;
  else if (name == "warn" || name == "warning") level = LogLevel::warn;
  else if (name == "error") level = LogLevel::error;
  else if (name == "fatal" || name == "panic") level = LogLevel::fatal;
  else return false;
  return true;
}

CoreLog::CoreLog(std::ostream& out, LogLevel level, bool timestamp)
    : out_(&out), level_(level), timestamp_(timestamp) {}

bool CoreLog::openFile(const std::string& path) {
  auto file = std::make_unique<std::ofstream>(path, std::ios::app);
  if (!*file) return false;
  file_ = std::move(file);
  out_ = file_.get();
  return true;
}

void CoreLog::write(LogLevel level, std::string_view message) {
  if (level < level_) return;
  std::ostringstream line;
  if (timestamp_) {
    const std::tm utc = core::utcTime(std::time(nullptr)).value_or(std::tm{});
    line << "+0000 " << std::put_time(&utc, "%Y-%m-%d %H:%M:%S") << ' ' << levelName(level) << ' ' << message;
  } else {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
    line << levelName(level) << '[' << std::setw(4) << std::setfill('0') << seconds << "] " << message;
  }
  std::lock_guard lock(mutex_);
  *out_ << line.str() << '\n' << std::flush;
}

void CoreLog::connection(LogLevel level, std::uint32_t id, std::chrono::steady_clock::time_point since,
                         std::string_view message) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
  write(level, "[" + std::to_string(id) + " " + std::to_string(ms) + "ms] " + std::string(message));
}

}  // namespace zvk::standins
