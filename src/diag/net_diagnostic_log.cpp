/*
 * Appends time-stamped lines to one text file and keeps its size in bounds. The log calls build a
 * line and pass it to append(), which feeds ExtraSentryFeatures, writes the line and adds it to a
 * running size estimate; trim() looks at the real file once the estimate passes kTrimThreshold.
 * init() has to come first: without a path, lines still reach the snapshot but not the disk.
 * Reading, clearing and opening work on the same path, held in one process-wide State.
 */
#include "diag/net_diagnostic_log.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/process/system_tools.h"
#include "core/transport/utf8.h"
#include "core/util/local_time.h"
#include "core/util/text.h"
#include "diag/extra_sentry_features.h"

namespace zvk::diag {

namespace {

struct State {
  std::optional<std::filesystem::path> file;
  // An estimate that decides when to check the file, not an exact size: it starts from the size in
  // bytes, while each appended line adds its number of code points.
  std::int64_t written = 0;
  std::int64_t fullReads = 0;
  NetDiagnosticLog::EnvironmentItems environment;
};

State& state() {
  static State s;
  return s;
}

core::Logger& logger() { return core::Logger::get("/common/NetDiagnosticLog"); }

std::string stamp() {
  const std::time_t seconds = core::Clock::current().wallMs() / 1000;
  // tm_year counts from 1900 and tm_mon from 0, hence the additions below. If the conversion
  // fails, the zeroed fields print as "1900-01-00 00:00:00".
  const std::tm local = core::localTime(seconds).value_or(std::tm{});
  char text[40];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Characters as the estimate counts them: code points.
std::int64_t chars(std::string_view text) {
  std::int64_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character of three bytes
  // counts once.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The byte offset of code point `index`.
std::size_t byteOffset(std::string_view text, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // seen grows only on bytes that start a character. In "a日b" index 2 gives offset 4, since the
    // middle character fills bytes 1 to 3. An index past the end gives the text's size.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == index) return i;
  }
  return text.size();
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::filesystem::path& path, std::string_view text, bool append) {
  // Binary mode stops Windows from turning "\n" into two bytes, which would upset the size count.
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // A buffered write may fail only when it reaches the file, so the flush must come before the
  // check.
  out.flush();
  if (!out) throw std::runtime_error("write failed: " + path.string());
}

}  // namespace

void NetDiagnosticLog::setEnvironmentSource(EnvironmentItems source) { state().environment = std::move(source); }

std::string NetDiagnosticLog::environmentLine() {
  std::vector<std::string> items = {"platform=Windows"};
  try {
    if (state().environment) state().environment(items);
  } catch (...) {
    // The items gathered so far are written.
  }
  return "[环境] " + core::text::join(items, ", ");
}

void NetDiagnosticLog::init(std::filesystem::path file) {
  auto& s = state();
  try {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  } catch (const std::exception& e) {
    // Opening goes on without the folder; appends that then fail lose their lines without
    // disturbing the caller.
    logger().log(std::string("初始化网络诊断日志失败: ") + e.what());
  }
  // The path must be set before trim() and append(), which both return early without one.
  s.file = std::move(file);
  s.written = 0;
  std::error_code ec;
  // For a file that does not exist yet the size query reports an error and the count stays 0.
  if (const auto size = std::filesystem::file_size(*s.file, ec); !ec) s.written = static_cast<std::int64_t>(size);
  // Trimming comes before the start marker, so old text is cut first and this run's header lands
  // behind it.
  trim();
  append("===== 应用启动 =====");
  append(environmentLine());
}

const std::optional<std::filesystem::path>& NetDiagnosticLog::file() { return state().file; }

std::string NetDiagnosticLog::getFilePath() { return state().file ? state().file->string() : std::string(); }

std::int64_t NetDiagnosticLog::writtenSize() { return state().written; }

std::int64_t NetDiagnosticLog::fullReads() { return state().fullReads; }

void NetDiagnosticLog::append(const std::string& text) {
  // Runs before the path check and gets the text without the time stamp, so the snapshot is fed
  // even before init().
  ExtraSentryFeatures::connection(text);
  auto& s = state();
  if (!s.file) return;
  try {
    const std::string line = "[" + stamp() + "] " + text + "\n";
    writeFile(*s.file, line, true);
    // Counted only after the write has succeeded, so a lost line does not add to the estimate.
    s.written += chars(line);
    if (s.written > kTrimThreshold) trim();
  } catch (...) {
    // Diagnostics never fail their caller: the line is lost.
  }
}

void NetDiagnosticLog::trim() {
  auto& s = state();
  try {
    if (!s.file) return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*s.file, ec);
    if (ec) return;
    if (static_cast<std::int64_t>(size) <= kTrimThreshold) {
      // The file is still small enough, so the estimate is set back to the true byte size without
      // reading the contents.
      s.written = static_cast<std::int64_t>(size);
      return;
    }
    ++s.fullReads;
    const auto text = readFile(*s.file);
    if (!text) return;
    const auto length = static_cast<std::size_t>(chars(*text));
    // The threshold is in bytes but the kept part is in characters: 30,000 characters of three
    // bytes make 90,000 bytes, over the threshold, yet there is nothing to cut.
    if (length <= kKeepChars) {
      // Too few characters to cut (wide text). The estimate restarts from what
      // the file holds, so the next read comes only once it can trim, not with
      // every line.
      s.written = static_cast<std::int64_t>(length);
      return;
    }
    // With 90,000 characters the cut falls at character 28,560, which leaves the last 61,440.
    // Working in code points keeps it from splitting a character.
    std::size_t cut = byteOffset(*text, length - kKeepChars);
    // Moves the cut to the start of the next line so that no half line is kept. If the only line
    // feed found is the last byte, the cut stays where it is, as moving it would leave nothing.
    if (const auto feed = text->find('\n', cut); feed != std::string::npos && feed + 1 < text->size()) cut = feed + 1;
    const std::string kept = std::string(kTrimMarker) + "\n" + text->substr(cut);
    writeFile(*s.file, kept, false);
    // At most 61,455 characters including the marker line, so over 20,000 more fit before the next
    // check.
    s.written = chars(kept);
  } catch (...) {
    // The file stays as it was.
  }
}

void NetDiagnosticLog::logInfo(const std::string& text) { append("[信息] " + text); }

void NetDiagnosticLog::logRaceProbe() { append("[竞速探测] 无胜出者"); }

void NetDiagnosticLog::logRequestError(const std::string& method, const std::string& path, const std::string& baseUrl,
                                       const std::optional<std::string>& error, std::optional<int> statusCode,
                                       const std::optional<std::string>& extra) {
  std::string line = "[请求异常] " + method + " " + baseUrl + path;
  if (statusCode) line += " status=" + std::to_string(*statusCode);
  if (error) line += " err=" + *error;
  // An empty extra is treated like a missing one, which avoids a pair of empty brackets.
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

std::string NetDiagnosticLog::readAll() {
  const auto& s = state();
  if (!s.file) return "（诊断日志未初始化）";
  try {
    // No path, no file and a failed read each give their own message, while an existing empty file
    // gives an empty string.
    if (!std::filesystem::exists(*s.file)) return "（暂无诊断日志）";
    const auto text = readFile(*s.file);
    if (!text) throw std::runtime_error("cannot open " + s.file->string());
    return core::decodeUtf8Lossy(*text);
  } catch (const std::exception& e) {
    return std::string("（读取日志失败: ") + e.what() + "）";
  }
}

void NetDiagnosticLog::clear() {
  auto& s = state();
  if (!s.file) return;
  try {
    // A missing file needs no emptying; the append below creates it.
    if (std::filesystem::exists(*s.file)) {
      writeFile(*s.file, "", false);
      s.written = 0;
    }
    append("===== 日志已清空 =====");
    append(environmentLine());
  } catch (const std::exception& e) {
    logger().log(std::string("清空诊断日志失败: ") + e.what());
  }
}

Task<bool> NetDiagnosticLog::openInSystem() {
  // A copy, because the coroutine is suspended while Notepad is open and the shared path could
  // change meanwhile.
  const auto file = state().file;
  if (!file) co_return false;
  try {
    // Notepad needs an existing file, so a placeholder is written first.
    if (!std::filesystem::exists(*file)) writeFile(*file, "（暂无诊断日志）", false);
    const auto result = co_await core::SystemTools::current().run("notepad.exe", {file->string()});
    // Thrown so that a failed start is logged and answered with false like the other errors. When
    // there is a result, its content is not examined.
    if (!result) throw std::runtime_error("notepad.exe is not in the system folder");
    co_return true;
  } catch (const std::exception& e) {
    logger().log(std::string("打开诊断日志文件失败: ") + e.what());
  }
  co_return false;
}

void NetDiagnosticLog::resetForTests() {
  auto& s = state();
  // Without the path append() writes nothing to disk until the next init().
  s.file.reset();
  s.written = 0;
  s.fullReads = 0;
  s.environment = nullptr;
}

}  // namespace zvk::diag
