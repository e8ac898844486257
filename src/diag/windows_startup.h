// What a failed core start means for the user: the runner's reason word,
// Win32 error code and output tail turned into one of a few start problems
// the troubleshooter can explain and fix. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvk::diag {

// Declaration order is the order the troubleshooter picks its texts by.
enum class WindowsStartupIssue {
  missingFile,
  accessDenied,
  sharingViolation,
  elevationRequired,
  elevationCancelled,
  invalidConfig,
  tunAdapterResidual,
};

// The member's name, as reports carry it.
std::string_view issueName(WindowsStartupIssue issue);

// The Win32 code of a start: a sharing violation found by the runner's file
// check or named in the unsafe-path detail wins, then the reply's own code,
// then the code an unsafe core path names; 0 for none.
int windowsStartupErrorCode(std::string_view reason, long long errorCode, std::string_view unsafeDetail,
                            long long diagFileError);

// The problem a start failed with; a code always wins over the reason, and the
// core's log (colour codes removed, lower-cased) only speaks for "process_died".
std::optional<WindowsStartupIssue> classifyWindowsStartup(std::string_view coreLog, int errorCode, std::string_view reason);

}  // namespace zvk::diag
