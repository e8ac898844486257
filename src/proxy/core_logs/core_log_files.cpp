#include "proxy/core_logs/core_log_files.h"

#include <cstdio>
#include <deque>
#include <exception>

#include "appdata/run_directory.h"
#include "core/async/cancel_token.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/fs/file_system.h"
#include "core/log/logger.h"
#include "core/transport/utf8.h"
#include "proxy/connection_state_machine.h"

namespace zvk::proxy {

namespace {

constexpr std::size_t kChunk = 1 << 20;

core::Logger& log() { return core::Logger::get("/common/ProxyService"); }
core::fs::FileSystem& files() { return core::fs::FileSystem::system(); }

std::string mib(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1'048'576.0);
  return text;
}

std::string in(const std::string& dir, const char* name) { return CoreLogFiles::joinPath({dir, std::string(name)}); }

std::string omission(std::uint64_t lines) { return "...(omitted " + std::to_string(lines) + " lines)..."; }

// The periodic trim: created once, lives as long as the process.
struct TrimTimer {
  bool created = false;
  core::CancelToken token;
};
TrimTimer& trimTimer() {
  static TrimTimer timer;
  return timer;
}

}  // namespace

Task<void> CoreLogFiles::trimOneLog(std::string path) {
  try {
    auto& fs = files();
    if (!fs.exists(path)) co_return;
    const auto oldSize = fs.fileSize(path);
    if (oldSize <= kTrimAbove) co_return;
    core::fs::Bytes kept;
    {
      auto reader = fs.open(path, core::fs::OpenMode::read);
      kept = reader->readAt(oldSize - kTrimTo, kTrimTo);
      reader->close();
    }
    auto writer = fs.open(path, core::fs::OpenMode::truncate);
    writer->writeAt(0, kept);
    writer->close();
    log().log("_trimOneLog: " + fileName(path) + " " + mib(oldSize) + "MB -> " + mib(kept.size()) + "MB");
  } catch (const std::exception& error) {
    log().log("_trimOneLog error (" + path + "): " + error.what());
  }
}

Task<void> CoreLogFiles::trimPsoxLogs() {
  std::string dir;
  try {
    dir = appdata::windowsRunDirectory();
  } catch (const std::exception& error) {
    log().log(std::string("_trimPsoxLogs error: ") + error.what());
    co_return;
  }
  co_await trimPsoxLogsIn(std::move(dir));
}

Task<void> CoreLogFiles::trimPsoxLogsIn(std::string dir) {
  for (const char* name : {"psox_output.log", "sox_stderr.log"}) co_await trimOneLog(in(dir, name));
}

void CoreLogFiles::ensureConnectedLogTrimTimer(const asio::any_io_executor& executor) {
  auto& timer = trimTimer();
  if (timer.created) return;
  timer.created = true;
  core::spawnDetached(executor, [](core::CancelToken token) -> Task<void> {
    for (;;) {
      const bool ranOut = co_await core::Clock::current().sleep(core::Clock::Ms(kTrimPeriodMs), token);
      if (!ranOut || token.cancelled()) co_return;
      if (ConnectionStateMachine::current() == ProxyConnectionState::connected)
        core::spawnDetached(co_await asio::this_coro::executor, trimPsoxLogs());
    }
  }(timer.token));
}

void CoreLogFiles::resetForTests() {
  auto& timer = trimTimer();
  timer.token.cancel();
  timer = TrimTimer{};
}

Task<void> CoreLogFiles::clearWindowsErrorLogs() {
  std::string dir;
  try {
    dir = appdata::windowsRunDirectory();
  } catch (const std::exception&) {
    co_return;
  }
  co_await clearWindowsErrorLogsIn(std::move(dir));
}

Task<void> CoreLogFiles::clearWindowsErrorLogsIn(std::string dir) {
  try {
    auto& fs = files();
    for (const char* name : {"sox_last_error.log", "psox_output.log"}) {
      const auto path = in(dir, name);
      if (fs.exists(path)) fs.remove(path);
    }
  } catch (const std::exception&) {
    // An undeletable file only means an older failure may show in a report.
  }
  co_return;
}

Task<std::optional<std::string>> CoreLogFiles::readWindowsLastErrorLog() {
  try {
    co_return co_await readWindowsLastErrorLogIn(appdata::windowsRunDirectory());
  } catch (const std::exception& error) {
    log().log(std::string("读取 sox_last_error.log 异常: ") + error.what());
  }
  co_return std::nullopt;
}

Task<std::optional<std::string>> CoreLogFiles::readWindowsLastErrorLogIn(std::string dir) {
  try {
    const auto path = in(dir, "sox_last_error.log");
    auto& fs = files();
    if (fs.exists(path) && fs.fileSize(path) > 0) co_return readHeadAndTailLines(path, 20, 80);
  } catch (const std::exception& error) {
    log().log(std::string("读取 sox_last_error.log 异常: ") + error.what());
  }
  co_return std::nullopt;
}

Task<std::optional<std::string>> CoreLogFiles::readProxySoxLogFile() {
  try {
    co_return co_await readProxySoxLogFileIn(appdata::windowsRunDirectory());
  } catch (const std::exception& error) {
    log().log(std::string("读取 psox 日志异常: ") + error.what());
  }
  co_return std::nullopt;
}

Task<std::optional<std::string>> CoreLogFiles::readProxySoxLogFileIn(std::string dir) {
  try {
    auto& fs = files();
    std::string collected;
    for (const char* name : {"startup_timing.log", "sox_stderr.log", "sox_last_error.log"}) {
      const auto path = in(dir, name);
      if (!fs.exists(path) || fs.fileSize(path) == 0) continue;
      collected += std::string("=== ") + name + " ===\n" + readHeadAndTailLines(path) + "\n";
    }
    if (!collected.empty()) co_return collected;
  } catch (const std::exception& error) {
    log().log(std::string("读取 psox 日志异常: ") + error.what());
  }
  co_return std::nullopt;
}

std::string CoreLogFiles::extractHeadAndTailLines(const std::string& text, int headLines, int tailLines) {
  if (text.empty()) return {};
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  for (;;) {
    const auto cut = rest.find('\n');
    lines.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  const auto head = static_cast<std::size_t>(std::max(headLines, 0));
  const auto tail = static_cast<std::size_t>(std::max(tailLines, 0));
  if (lines.size() <= head + tail) return text;
  std::string out;
  for (std::size_t i = 0; i < head; ++i) out.append(lines[i]).push_back('\n');
  out += omission(lines.size() - head - tail);
  for (std::size_t i = lines.size() - tail; i < lines.size(); ++i) out.append("\n").append(lines[i]);
  return out;
}

std::string CoreLogFiles::readHeadAndTailLines(const std::string& path, int headLines, int tailLines) {
  const auto head = static_cast<std::uint64_t>(std::max(headLines, 0));
  const auto tail = static_cast<std::size_t>(std::max(tailLines, 0));
  auto file = files().open(path, core::fs::OpenMode::read);
  const auto length = file->length();
  if (length == 0) return {};
  // One pass counts the lines and remembers where the head ends and where
  // each of the last `tail` lines begins; only those bytes are read again.
  std::uint64_t lines = 1;
  std::uint64_t headEnd = head == 0 ? 0 : length;  // offset of the newline that ends the head
  std::deque<std::uint64_t> starts{0};             // starts of the last tail lines
  for (std::uint64_t offset = 0; offset < length; offset += kChunk) {
    const auto chunk = file->readAt(offset, kChunk);
    if (chunk.empty()) break;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (chunk[i] != '\n') continue;
      if (lines == head) headEnd = offset + i;
      ++lines;
      starts.push_back(offset + i + 1);
      if (starts.size() > tail) starts.pop_front();
    }
  }
  auto text = [&](std::uint64_t from, std::uint64_t to) {
    std::string bytes;
    bytes.reserve(to - from);
    for (auto at = from; at < to; at += kChunk) {
      const auto chunk = file->readAt(at, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at)));
      if (chunk.empty()) break;
      bytes.append(chunk.begin(), chunk.end());
    }
    return core::decodeUtf8Lossy(bytes);
  };
  if (lines <= head + tail) return text(0, length);
  std::string out = head == 0 ? std::string() : text(0, headEnd) + "\n";
  out += omission(lines - head - tail);
  if (tail > 0) out += "\n" + text(starts.front(), length);
  return out;
}

Task<std::string> CoreLogFiles::readTextFileAllowMalformed(std::string path) {
  const auto bytes = co_await files().readFile(path);
  if (bytes.empty()) co_return std::string();
  co_return core::decodeUtf8Lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string CoreLogFiles::joinPath(const std::vector<std::optional<std::string>>& parts, char separator) {
  std::string out;
  bool any = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i].value_or("");
    if (part.empty()) continue;
    if (i > 0) {
      const auto first = part.find_first_not_of("\\/");
      part = first == std::string::npos ? std::string() : part.substr(first);
    }
    while (part.size() > 1 && (part.back() == '\\' || part.back() == '/')) part.pop_back();
    if (part.empty()) continue;
    if (any) out.push_back(separator);
    out += part;
    any = true;
  }
  return out;
}

std::string CoreLogFiles::fileName(const std::string& path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace zvk::proxy
