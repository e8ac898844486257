// What the runner noted about its own native trouble in files beside the
// program (a native crash, failed native file operations, a safe-mode start),
// and the store's automatic recovery: reported once at the next start as
// crash-report events and client-log reports, then deleted. Also the
// before-send-feedback hook. No operation throws.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "diag/crash/release_identity.h"
#include "diag/sentry/sentry_hub.h"

namespace zvk::diag {

struct NativeReportContext {
  // The runner's run directory; throws when it is unavailable.
  std::function<std::filesystem::path()> runDirectory;
  ReleaseIdentity identity;
  // The identity of the build that crashed, from the crash file's fields.
  std::function<ReleaseIdentity(const Json& crashFields)> crashIdentity;
  std::string appVersion;
  // Posts one ClientLogReport to "/user/client-log" without waiting.
  std::function<void(Json report)> post;
  // The system setting "softwareRenderingActivation": read (null when none) and write (null clears).
  std::function<Json()> activation;
  std::function<void(Json value)> setActivation;
  // node_enable_tun, vpn_ever_connected, auto_connect_on_open, proxy_mode, node_id, node_name, server_ip.
  std::function<Json()> connectionFields;
  // The store's recovery information of this start (empty when none).
  Json storageRecovery = Json::object();
};

class NativeReports {
 public:
  static constexpr char kCrashFile[] = "native_crash.json";
  static constexpr char kIoDiagFile[] = "native_io_diag.log";
  static constexpr char kSafeModeFlag[] = "native_safemode.flag";
  static constexpr std::uintmax_t kCrashFileLimit = 8192;

  static void setContext(NativeReportContext context);

  // True when a safe-mode flag was found and handled.
  static bool reportWindowsSafeModeIfNeeded() noexcept;
  static void reportSoftwareRenderingSurvivedIfNeeded(bool safeModeNow) noexcept;
  static void reportNativeCrashIfNeeded() noexcept;
  static void reportNativeIoDiagIfNeeded() noexcept;
  static void reportStorageRecoveryIfNeeded() noexcept;

  static Json windowsCrashFields(const Json& raw);
  static std::string describeExceptionCode(const std::string& code);
  static bool isGpuDriverModule(const std::string& module);
  static std::string reasonKey(const std::string& flagContent);

  // The before-send-feedback hook: only message, contact, name and the
  // associated event id of the feedback travel, with release and OS.
  static std::optional<Json> filterSentryFeedback(Json event, SentryHint& hint, const ReleaseIdentity& identity,
                                                  const std::string& appVersion);
};

}  // namespace zvk::diag
