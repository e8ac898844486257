/*
 * Reports what an earlier run left behind: a native crash file, an I/O diagnostics file, a
 * safe-mode flag, a stored activation and a storage recovery. The file-based reporters find their
 * file in the run directory, read and reduce it, hand the result on, then remove it so that the
 * next start does not report it again. capture() goes to the Sentry hub and post() to a callback.
 * setContext() must run first, since directory, identity and callbacks come from that shared
 * context. The reporters are noexcept and swallow failures, so a bad file cannot stop the caller.
 */
#include "diag/crash/native_reports.h"

#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/util/local_time.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "diag/sentry/sentry_event.h"
#include "diag/sentry_privacy_scrubber.h"

namespace zvk::diag {

namespace {

NativeReportContext& context() {
  static NativeReportContext c;
  return c;
}

core::Logger& mainLog() { return core::Logger::get("/main"); }

// The file in the run directory, when it is there.
std::optional<std::filesystem::path> find(const char* name) {
  // runDirectory is a callback and may be unset, in which case no report file is found and the
  // reporters return quietly.
  if (!context().runDirectory) return std::nullopt;
  const auto path = context().runDirectory() / name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Caught by the reporter's outer handler, which skips the removal, so an unreadable file stays
  // for the next attempt.
  if (!in) throw std::runtime_error("cannot read " + path.filename().string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void post(Json report) {
  try {
    // Errors from the callback stop here, so the reporter goes on to remove its file. The same
    // holds for capture().
    if (context().post) context().post(std::move(report));
  } catch (...) {
  }
}

void capture(Json event) {
  try {
    if (auto* hub = Sentry::hub()) hub->captureEvent(std::move(event));
  } catch (...) {
  }
}

bool textMatches(const Json& value, const core::Regex& re) {
  return value.is_string() && re.search(value.get_ref<const std::string&>());
}

std::optional<std::int64_t> integerIn(const Json& value, std::int64_t low, std::int64_t high) {
  if (!value.is_number_integer()) return std::nullopt;
  const auto n = value.get<std::int64_t>();
  return n >= low && n <= high ? std::optional(n) : std::nullopt;
}

std::string localIsoNow() {
  const std::time_t t = core::Clock::current().wallMs() / 1000;
  const std::tm local = core::localTime(t).value_or(std::tm{});
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace

void NativeReports::setContext(NativeReportContext c) { context() = std::move(c); }

Json NativeReports::windowsCrashFields(const Json& raw) {
  // Null value returned for missing keys. field() returns a reference, so this must live as long
  // as the function body.
  const Json none;
  auto field = [&](const char* key) -> const Json& {
    const auto it = raw.find(key);
    return it == raw.end() ? none : *it;
  };
  // Builds a new object from known keys instead of editing raw, so anything else in the crash file
  // is left behind. Build id, code, module and offset get a default when absent or malformed;
  // version, phase and the two times are omitted, and the reader of the result supplies its own
  // default.
  Json f = Json::object();
  const Json& build = field("build_id");
  f["build_id"] = ReleaseIdentity::shortCommit(build).value_or("unknown");
  if (ReleaseIdentity::validVersion(field("build_version"))) f["build_version"] = field("build_version");
  static const core::Regex codePattern("^0x[0-9A-Fa-f]{8}$");
  static const core::Regex modulePattern(R"(^[A-Za-z0-9_.-]{1,80}\.(?:dll|DLL|exe|EXE)$)");
  static const core::Regex offsetPattern("^0x[0-9A-Fa-f]{1,16}$");
  f["exception_code"] = textMatches(field("exception_code"), codePattern) ? field("exception_code") : Json("0x00000000");
  f["module_name"] = textMatches(field("module_name"), modulePattern)
                         ? field("module_name")
                         : Json("unknown");
  f["module_offset"] = textMatches(field("module_offset"), offsetPattern) ? field("module_offset") : Json("0x0");
  const Json& phase = field("phase");
  if (phase == "init" || phase == "engine_init" || phase == "running" || phase == "shutdown") f["phase"] = phase;
  if (const auto t = integerIn(field("timestamp"), -1, 9'999'999'999)) f["timestamp"] = *t;
  if (const auto u = integerIn(field("uptime_sec"), -1, 9'999'999'999)) f["uptime_sec"] = *u;
  return f;
}

std::string NativeReports::describeExceptionCode(const std::string& code) {
  static const std::map<std::string, std::string> kDescriptions = {
      {"0xC0000005", "ACCESS_VIOLATION（非法内存访问）"},   {"0xC0000094", "INTEGER_DIVIDE_BY_ZERO（整数除零）"},
      {"0xC0000095", "INTEGER_OVERFLOW（整数溢出）"},       {"0xC0000096", "PRIVILEGED_INSTRUCTION（特权指令）"},
      {"0xC0000409", "STACK_BUFFER_OVERRUN（栈缓冲区溢出）"}, {"0xC00000FD", "STACK_OVERFLOW（栈溢出）"},
      {"0x80000003", "BREAKPOINT（断点触发）"},              {"0xC0000374", "HEAP_CORRUPTION（堆内存损坏）"},
      {"0xC000001D", "ILLEGAL_INSTRUCTION（非法指令）"},     {"0xC000008C", "ARRAY_BOUNDS_EXCEEDED（数组越界）"},
      {"0xC0000034", "OBJECT_NAME_NOT_FOUND"},
  };
  const std::string trimmed = core::text::trim(code);
  const bool prefixed = trimmed.size() >= 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X');
  // Upper-cases the digits but keeps a lower-case x, as in the table keys: 0xc0000005 becomes
  // 0xC0000005. A code not in the table is returned as it came.
  const std::string key = prefixed ? "0x" + core::text::toUpper(trimmed.substr(2)) : core::text::toUpper(trimmed);
  const auto it = kDescriptions.find(key);
  return it == kDescriptions.end() ? code : it->second;
}

bool NativeReports::isGpuDriverModule(const std::string& module) {
  const std::string lower = core::text::toLower(module);
  for (const char* prefix : {"amdxx", "atig", "aticf", "nvoglv", "nvd3d", "nvwgf", "nvldumd", "igd", "igdml", "ig9icd",
                             "igc", "vulkan", "opengl32"}) {
    // Matching by prefix leaves room for the rest of a driver's file name: nvwgf2umx.dll starts
    // with nvwgf. The d3d10warp test below accepts that name at any position.
    if (lower.starts_with(prefix)) return true;
  }
  return lower.find("d3d10warp") != std::string::npos;
}

std::string NativeReports::reasonKey(const std::string& content) {
  if (content == "gpu_driver_crash") return content;
  if (content.starts_with("consecutive_crashes")) return "consecutive_crashes";
  // Any other content ends here, an empty flag file included.
  return "d3d11_unavailable";
}

void NativeReports::reportNativeCrashIfNeeded() noexcept {
  try {
    const auto path = find(kCrashFile);
    if (!path) return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    if (ec || size > kCrashFileLimit) return;
    const std::string text = core::text::trim(read(*path));
    if (text.empty()) {
      removeQuietly(*path);
      return;
    }
    // The false argument makes the parser return a discarded value instead of throwing, which
    // is_object() then rejects. Such content cannot become reportable later, so the file is
    // removed at once, like a blank one.
    const Json raw = Json::parse(text, nullptr, false);
    if (!raw.is_object()) {
      removeQuietly(*path);
      return;
    }
    const Json f = windowsCrashFields(raw);
    const auto& c = context();
    // The crash may come from another build than the one running now, so the callback can work out
    // the identity from the crash fields. Without it the current identity is used.
    const ReleaseIdentity crash = c.crashIdentity ? c.crashIdentity(f) : c.identity;
    const std::string buildCommit = crash.commit.value_or("unknown");
    const std::string code = f["exception_code"];
    const std::string module = f["module_name"];
    const std::string offset = f["module_offset"];
    const std::string phase = f.value("phase", "unknown");
    const std::int64_t timestamp = f.value("timestamp", std::int64_t{0});
    const std::int64_t uptime = f.value("uptime_sec", std::int64_t{-1});
    const std::string description = describeExceptionCode(code);
    const std::string message = "Native crash: " + code + " (" + module + "+" + offset + ")";
    const bool gpu = isGpuDriverModule(module);
    Json nativeContext = f;
    nativeContext["build_commit"] = buildCommit;
    nativeContext["exception_desc"] = description;
    nativeContext["app_version"] = crash.version;

    Json event = sentry_event::messageEvent(message, "fatal");
    event["release"] = crash.release;
    event["dist"] = crash.dist;
    // Groups GPU crashes by module and code and leaves out the offset, so one driver failing at
    // varying addresses forms a single group.
    if (gpu) event["fingerprint"] = {"native_win32_gpu_driver", core::text::toLower(module), code};
    event["tags"] = {{"crash_type", "native_win32"},  {"exception_code", code},
                     {"exception_desc", description}, {"faulting_module", module},
                     {"module_offset", offset},       {"crash_phase", phase},
                     {"crash_uptime_sec", std::to_string(uptime)}, {"gpu_driver_crash", gpu ? "1" : "0"},
                     {"platform", "windows"},         {"build_commit", buildCommit},
                     {"app_version", crash.version}};
    event["contexts"] = {{"native_crash", nativeContext}};
    capture(event);

    post({{"type", "native_crash"},
          {"reason", message},
          {"tags",
           {{"platform", "windows"}, {"build_commit", buildCommit}, {"exception_code", code},
            {"exception_desc", description}, {"faulting_module", module}, {"module_offset", offset},
            {"crash_phase", phase}, {"crash_uptime_sec", std::to_string(uptime)},
            {"crash_timestamp", std::to_string(timestamp)}}},
          {"context", nativeContext}});
    // Reached even when the hub or the callback failed, as both wrappers swallow errors. Keep it
    // after them: if this process dies in between, the file is still there for another try.
    removeQuietly(*path);
    mainLog().log("已上报 Windows 原生崩溃: " + message);
  } catch (...) {
  }
}

void NativeReports::reportNativeIoDiagIfNeeded() noexcept {
  try {
    const auto path = find(kIoDiagFile);
    if (!path) return;
    const std::string text = read(*path);
    if (core::text::trim(text).empty()) {
      removeQuietly(*path);
      return;
    }
    std::vector<std::string> lines;
    for (auto& line : core::text::split(text, '\n')) {
      // Scrubbed before anything is counted, so the op names, the recent lines and the posted
      // report come from scrubbed text.
      if (!core::text::trim(line).empty()) lines.push_back(SentryPrivacyScrubber::scrubText(line));
    }
    const auto total = static_cast<std::int64_t>(lines.size());
    static const core::Regex opPattern(R"(op=(\S+))");
    std::vector<std::pair<std::string, std::int64_t>> counts;  // in the order first counted
    bool fallback = false;
    for (const auto& line : lines) {
      if (const auto match = opPattern.firstMatch(line)) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == (*match)[1]; });
        if (it == counts.end()) {
          counts.emplace_back((*match)[1], 1);
        } else {
          ++it->second;
        }
      }
      if (line.find("fallback=1") != std::string::npos) fallback = true;
    }
    std::string top;
    std::int64_t topCount = 0;
    for (const auto& [op, n] : counts) {
      // Strictly greater, so a tie goes to the op seen first: open 2 and read 2 gives open. With
      // no op= in the file, top stays empty and its count 0.
      if (n > topCount) {
        top = op;
        topCount = n;
      }
    }
    Json opCounts = Json::object();
    for (const auto& [op, n] : counts) opCounts[op] = n;
    Json recent = Json::array();
    // Keeps the last 20 lines: with 50, i starts at 30; with 20 or fewer, at 0. total still counts
    // them all.
    for (std::size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i) recent.push_back(lines[i]);
    const auto& c = context();
    Json tags = {{"platform", "windows"}, {"app_version", c.appVersion}, {"io_diag_top_op", top},
                 {"io_diag_fallback", fallback ? "true" : "false"}, {"io_diag_total", std::to_string(total)}};
    Json ioContext = {{"total_errors", total}, {"op_counts", opCounts}, {"had_fallback", fallback},
                      {"recent_lines", recent}, {"app_version", c.appVersion}};
    Json event = sentry_event::messageEvent("native_io_diag: " + top + "×" + std::to_string(topCount), "warning");
    event["tags"] = tags;
    event["contexts"] = {{"native_io_diag", ioContext}};
    capture(event);
    post({{"type", "native_io_diag"}, {"reason", top}, {"tags", tags}, {"context", ioContext}});
    removeQuietly(*path);
    mainLog().log("已上报 native_io_diag，total=" + std::to_string(total) + " top_op=" + top +
                  " fallback=" + (fallback ? "true" : "false"));
  } catch (...) {
  }
}

bool NativeReports::reportWindowsSafeModeIfNeeded() noexcept {
  try {
    const auto path = find(kSafeModeFlag);
    if (!path) return false;
    const std::string content = core::text::trim(read(*path));
    const std::string key = reasonKey(content);
    const auto& c = context();
    const Json stored = c.activation ? c.activation() : Json();
    // A GPU activation already stored for this app version was posted when it was stored, so the
    // flag is just removed and the result is still true. Other reasons are reported each time the
    // flag appears, as is a GPU one after a version change.
    if (key == "gpu_driver_crash" && stored.is_object() && stored.value("reason_key", Json()) == key &&
        stored.value("app_version", Json()) == c.appVersion) {
      removeQuietly(*path);
      return true;
    }
    Json reportContext = {{"reason", content}, {"app_version", c.appVersion}};
    if (key == "gpu_driver_crash") {
      reportContext["rendering_mode"] = "skia_compat";
    } else {
      reportContext["software_rendering"] = true;
      Json snapshot = Json::object();
      // Takes the number after the last colon, so consecutive_crashes:3 gives a crash_count of 3.
      // Without a colon or a number the field is left out.
      if (const auto colon = content.rfind(':'); colon != std::string::npos) {
        if (const auto n = core::text::parseInt(core::text::trim(content.substr(colon + 1)))) snapshot["crash_count"] = *n;
      }
      // The connection fields are an extra: if the callback throws, the report goes out with what
      // the snapshot holds so far. A field named crash_count would replace the parsed one.
      try {
        if (c.connectionFields) {
          const Json fields = c.connectionFields();
          if (fields.is_object()) {
            for (const auto& [k, v] : fields.items()) snapshot[k] = v;
          }
        }
      } catch (...) {
      }
      reportContext["conn_snapshot"] = std::move(snapshot);
    }
    post({{"type", "windows_safe_mode"},
          {"reason", key},
          {"tags", {{"platform", "windows"}, {"safe_mode_reason", content}, {"app_version", c.appVersion}}},
          {"context", reportContext}});
    removeQuietly(*path);
    mainLog().log("Windows Skia 兼容渲染已激活，原因: " + content);
    // Stored so that a later run outside safe mode can tell that it was once active. A failure to
    // store is swallowed, and the flag still counts as handled.
    try {
      if (c.setActivation) {
        c.setActivation(
            {{"reason", content}, {"reason_key", key}, {"app_version", c.appVersion}, {"activated_at", localIsoNow()}});
      }
    } catch (...) {
    }
    return true;
  } catch (...) {
    return false;
  }
}

void NativeReports::reportSoftwareRenderingSurvivedIfNeeded(bool safeModeNow) noexcept {
  try {
    // Still in safe mode, so there is nothing to report yet; the stored activation stays for a
    // later run.
    if (safeModeNow) return;
    const auto& c = context();
    if (!c.activation) return;
    const Json stored = c.activation();
    if (stored.is_null()) return;
    // Stores null, which the check above reads as no activation, so the next run has nothing to
    // report.
    auto clear = [&c] {
      try {
        if (c.setActivation) c.setActivation(nullptr);
      } catch (...) {
      }
    };
    if (!stored.is_object()) {
      clear();
      return;
    }
    auto field = [&stored](const char* key) { return sentry_event::text(stored, key).value_or(""); };
    const auto reason = field("reason");
    const auto key = field("reason_key");
    const auto activatedVersion = field("app_version");
    const auto activatedAt = field("activated_at");
    // The fields were copied out above and the record is cleared before posting, so a failed post
    // is not tried again at the next start. GPU activations are cleared here too, but return
    // without a report.
    clear();
    if (key == "gpu_driver_crash") return;
    post({{"type", "software_rendering_survived"},
          {"reason", key},
          {"tags",
           {{"platform", "windows"}, {"safe_mode_reason", reason}, {"reason_key", key}, {"app_version", c.appVersion},
            {"activated_version", activatedVersion}}},
          {"context",
           {{"reason", reason}, {"reason_key", key}, {"activated_version", activatedVersion},
            {"activated_at", activatedAt}, {"current_version", c.appVersion}, {"software_rendering", true}}}});
    mainLog().log("software_rendering_survived 上报已入队，激活版本=" + activatedVersion);
  } catch (...) {
  }
}

void NativeReports::reportStorageRecoveryIfNeeded() noexcept {
  try {
    const auto& c = context();
    // Null, a non-object and an empty object are all treated as no recovery.
    if (!c.storageRecovery.is_object() || c.storageRecovery.empty()) return;
    const std::string type = sentry_event::text(c.storageRecovery, "type").value_or("unknown");
    Json tags = {{"platform", "windows"}, {"app_version", c.appVersion}};
    if (c.identity.commit) tags["build_commit"] = *c.identity.commit;
    // Copied before recovery_type is added, so the context carries the kind under type while the
    // tags carry it under recovery_type.
    Json recovery = tags;
    tags["recovery_type"] = type;
    recovery["type"] = type;
    Json event = sentry_event::messageEvent("启动时 CoreBox 存储自动恢复 [" + type + "]", "warning");
    event["tags"] = tags;
    event["contexts"] = {{"storage_recovery", recovery}};
    capture(event);
    mainLog().log("已上报 Sentry：存储自动恢复事件 type=" + type);
  } catch (...) {
  }
}

std::optional<Json> NativeReports::filterSentryFeedback(Json event, SentryHint& hint, const ReleaseIdentity& identity,
                                                        const std::string& appVersion) {
  const Json* contexts = sentry_event::object(event, "contexts");
  const Json* feedback = contexts ? sentry_event::object(*contexts, "feedback") : nullptr;
  if (!feedback) return std::nullopt;
  // hint is the caller's object, so emptying it here keeps attachments and screenshot from going
  // out with the feedback.
  hint.attachments.clear();
  hint.screenshot.reset();
  // feedback points into event, so event must not be moved or changed until these fields are
  // copied.
  Json kept = Json::object();
  for (const char* key : {"message", "contact_email", "name", "associated_event_id"}) {
    if (const auto it = feedback->find(key); it != feedback->end()) kept[key] = *it;
  }
  // Starts from an empty event instead of deleting from the old one, so breadcrumbs, request data
  // or a field added later do not get through unless listed here.
  Json out = Json::object();
  for (const char* key : {"event_id", "timestamp"}) {
    if (const auto it = event.find(key); it != event.end()) out[key] = *it;
  }
  out["type"] = "feedback";
  out["release"] = identity.release;
  out["dist"] = identity.dist;
  out["tags"] = {{"app_version", appVersion}};
  if (identity.commit) out["tags"]["build_commit"] = *identity.commit;
  if (const auto it = event.find("platform"); it != event.end()) out["platform"] = *it;
  out["contexts"] = {{"os", {{"name", "windows"}}}, {"feedback", kept}};
  return out;
}

}  // namespace zvk::diag
