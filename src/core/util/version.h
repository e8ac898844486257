// Dotted version numbers ("1.2.10"): read part by part, compared part by part
// with missing parts as 0, so 1.10 is newer than 1.9.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvk::core {

// The numbers of a dotted version; nothing for a text that is not dotted
// decimal numbers (an empty part, a letter, a build suffix such as "+45") or
// whose parts are all 0.
std::optional<std::vector<std::int64_t>> versionParts(const std::string& text);

// Both padded to the same length with zeros.
void padVersions(std::vector<std::int64_t>& a, std::vector<std::int64_t>& b);

// a is older than b; false when either is not a version.
bool versionOlder(const std::string& a, const std::string& b);

}  // namespace zvk::core
