// libFuzzer: rule text of any content. Reading, validating and writing never
// throw; text the validator finds no error in loses no condition line on
// reading; and what is written reads back as the same rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/rules/core_rule_storage.h"
#include "core/util/text.h"

namespace {

using zvk::Json;
using zvk::core::CoreRuleStorage;
namespace text = zvk::core::text;

// Condition lines: after the first block header, neither empty nor comments.
std::size_t conditionLines(std::string_view input) {
  std::size_t count = 0;
  bool inBlock = false;
  for (const auto& raw : text::split(input, '\n')) {
    const std::string line = text::trimUnicode(raw);
    if (line.starts_with("# ── 规则")) inBlock = true;
    else if (inBlock && !line.empty() && !line.starts_with("#")) ++count;
  }
  return count;
}

std::size_t conditions(const Json& rules) {
  std::size_t count = 0;
  for (const auto& rule : rules) count += rule["type"] == "RULE_SET" ? rule["children"].size() : 1;
  return count;
}

// The rules without their ids, and without targets where the action names none.
Json comparable(Json rules) {
  for (auto& rule : rules) {
    rule.erase("id");
    if (rule["action"] != "PROXY_NODE") {
      rule.erase("target_node_id");
      rule.erase("target_node_name");
    }
    if (rule.contains("children")) {
      for (auto& child : rule["children"]) child.erase("id");
    }
  }
  return rules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Json issues = CoreRuleStorage::validateText(input);
  const Json rules = CoreRuleStorage::textToRules(input);
  CoreRuleStorage::parseRuleText(input);

  bool errors = false;
  for (const auto& issue : issues) errors = errors || issue["level"] == "error";
  if (!errors && conditions(rules) != conditionLines(input)) __builtin_trap();

  const Json again = CoreRuleStorage::textToRules(CoreRuleStorage::rulesToText(rules));
  if (comparable(again) != comparable(rules)) __builtin_trap();
  return 0;
}
