#include "diag/windows_startup.h"

#include <limits>

#include "core/util/regex.h"
#include "core/util/text.h"

namespace zvk::diag {

std::string_view issueName(WindowsStartupIssue issue) {
  switch (issue) {
    case WindowsStartupIssue::missingFile: return "missingFile";
    case WindowsStartupIssue::accessDenied: return "accessDenied";
    case WindowsStartupIssue::sharingViolation: return "sharingViolation";
    case WindowsStartupIssue::elevationRequired: return "elevationRequired";
    case WindowsStartupIssue::elevationCancelled: return "elevationCancelled";
    case WindowsStartupIssue::invalidConfig: return "invalidConfig";
    case WindowsStartupIssue::tunAdapterResidual: return "tunAdapterResidual";
  }
  return "";
}

namespace {

constexpr int kSharingViolation = 32;

// The number of "core <path>: open err=<n>"; nothing for any other text or a
// number beyond int (no Win32 code is that large).
std::optional<int> openErrorOf(std::string_view unsafeDetail) {
  static const core::Regex pattern("^core .*: open err=(\\d+)$");
  const auto match = pattern.firstMatch(unsafeDetail);
  if (!match) return std::nullopt;
  const auto value = core::text::parseInt((*match)[1]);
  if (!value || *value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*value);
}

int clampToInt(long long value) {
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

int windowsStartupErrorCode(std::string_view reason, long long errorCode, std::string_view unsafeDetail,
                            long long diagFileError) {
  if (reason == "already_running" && diagFileError == kSharingViolation) return kSharingViolation;
  const auto parsed = openErrorOf(unsafeDetail);
  if (parsed == kSharingViolation) return kSharingViolation;
  if (errorCode != 0) return clampToInt(errorCode);
  if (reason == "unsafe_core_path") return parsed.value_or(0);
  return 0;
}

std::optional<WindowsStartupIssue> classifyWindowsStartup(std::string_view coreLog, int errorCode, std::string_view reason) {
  using Issue = WindowsStartupIssue;
  switch (errorCode) {
    case 2:
    case 3: return Issue::missingFile;
    case 5: return Issue::accessDenied;
    case 32: return Issue::sharingViolation;
    case 740: return Issue::elevationRequired;
    case 1223: return Issue::elevationCancelled;
    default: break;
  }
  if (reason == "uac_cancelled") return Issue::elevationCancelled;
  if (reason == "stale_process_alive") return Issue::sharingViolation;
  if (reason == "tun_adapter_conflict") return Issue::tunAdapterResidual;
  if (reason != "process_died") return std::nullopt;

  static const core::Regex colour("\\x1B\\[[0-9;]*[A-Za-z]");
  static const core::Regex adapterLeft(
      "(configure tun interface|inbound/tun|wintun)[^\\r\\n]*(already exists|文件已存在|对象已存在)");
  static const core::Regex badConfig(
      "\\b(?:decode config|parse (?:config|rule-set)|invalid configuration|initialize (?:outbound|router|dns)|unmarshal|unknown field)\\b");
  const auto cleaned = core::text::toLower(colour.replaceAll(coreLog, ""));
  if (adapterLeft.search(cleaned)) return Issue::tunAdapterResidual;
  if (badConfig.search(cleaned)) return Issue::invalidConfig;
  return std::nullopt;
}

}  // namespace zvk::diag
