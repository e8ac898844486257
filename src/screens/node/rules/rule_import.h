// The pure parts of rule import: the preset entries and their groups, the
// link check and the local file's two readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/util/json.h"

namespace zvk::screens::rules {

// A download waits at most this long to connect and again to be answered, and
// refuses a longer list: a hostile preset cannot exhaust memory.
inline constexpr std::int64_t kRuleDownloadTimeoutMs = 15000;
inline constexpr std::size_t kRuleDownloadMaxBytes = 16u << 20;
// A local file is held to the same length, and the list it leaves to this many
// rules: a switch saves the whole list, and at 5,000 rules that stays within
// the 100 ms a tap may take (bench/rules_bench: 56 ms; 128 ms at 10,000);
// a file of a million plain lines would take the machine's memory.
inline constexpr std::size_t kLocalImportMaxRules = 5000;

// The page links' rule_presets as {name, url, action, group} texts, without
// those lacking a name or url.
Json presetEntries(const Json& pageLinks);
// group, else "direct", "reject" or "proxy" by the action.
std::string presetGroup(const Json& preset);
// With "https://" put in front when no scheme is given: an http(s) address
// whose host holds a dot.
bool isValidImportLink(const std::string& input);
// A local file's rules and the lines refused on the way, as the text editor's
// {line, message, level} errors: what it would not save is not imported.
struct LocalRules {
  Json rules = Json::array();
  Json refused = Json::array();
};
// The rule block text, else one disabled rule per plain TYPE,VALUE line.
LocalRules parseLocalRules(const std::string& content);

// Forgets the addresses imported in the last minute (tests).
void forgetRecentImportsForTests();

}  // namespace zvk::screens::rules
