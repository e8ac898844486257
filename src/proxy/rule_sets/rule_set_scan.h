// The rule-set files beside the core: which tags a configuration may name.
// A missing or damaged file only drops its tag, so a start never fails on it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/async/async.h"

namespace zvk::proxy {

class RuleSetScan {
 public:
  static constexpr char kOverseasTag[] = "geosite-geolocation-!cn";

  // Tags (file names without ".srs", lower case) of the valid files directly in the directory;
  // nothing when the directory is missing or cannot be read. Never throws.
  static Task<std::optional<std::set<std::string>>> scan(std::string dir, bool needsOverseas);
  // At least 8 bytes, beginning with "SRS".
  static Task<bool> isValidSrs(std::string path);
  // The shipped file: its length and SHA-256 are the build's.
  static Task<bool> isValidOverseasSrs(std::string path);
  static Task<bool> isValidOverseasSrs(std::string path, std::uint64_t size, std::string sha256);

  // The required tags the last scan did not find valid, joined with ","; for the start report.
  static const std::string& missing();
  static void resetForTests();
};

}  // namespace zvk::proxy
