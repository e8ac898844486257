// zvk-dev rules validate|test: the rule text validator and the offline rule tester.
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "core/rules/core_rule_storage.h"
#include "core/util/json_fields.h"
#include "psox/rule_tester.h"

namespace zvk::dev {

namespace {

constexpr const char* kUsage =
    "usage: zvk-dev rules validate FILE\n"
    "       zvk-dev rules test TARGET --rules RULES.json [--mode N] [--groups GROUPS.json] [--node NODE.json]\n";

// Returns 1 both for an unreadable file and for a text with at least one "error" issue. Issues of
// another level are printed but leave the result at 0.
int validate(const std::string& path) {
  const auto text = readTextFile(path);
  if (!text) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const Json issues = core::CoreRuleStorage::validateText(*text);
  bool errors = false;
  for (const auto& issue : issues) {
    const std::string level = issue["level"];
    errors = errors || level == "error";
    std::cout << "line " << issue["line"].get<std::string>() << " [" << level << "] "
              << issue["message"].get<std::string>() << "\n";
  }
  if (issues.empty()) std::cout << "no issues\n";
  return errors ? 1 : 0;
}

// Expects args[0] to be "test" and args[1] the target, which rulesCommand has checked; options
// follow as name and value pairs from index 2.
int test(const Args& args) {
  const std::string target = args[1];
  std::string rulesPath, groupsPath, nodePath;
  int mode = 1;
  // The bound keeps args[i + 1] in range, so a last word without a partner is not looked at here
  // but caught by the parity check below.
  for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
    if (args[i] == "--rules") {
      rulesPath = args[i + 1];
    } else if (args[i] == "--groups") {
      groupsPath = args[i + 1];
    } else if (args[i] == "--node") {
      nodePath = args[i + 1];
    } else if (args[i] == "--mode") {
      mode = std::atoi(args[i + 1].c_str());
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Complete pairs make the count even: "test T --rules R" has 4 words, while "test T --rules R
  // --mode" has 5 and ends in the usage text.
  if (rulesPath.empty() || args.size() % 2 != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto stored = readJsonFile(rulesPath);
  if (!stored) return 1;
  const auto groups = readJsonFileOr(groupsPath, Json::array());
  const auto selected = readJsonFileOr(nodePath, Json::object());
  if (!groups || !selected) return 1;
  // The tester gets the rules derived from the file, the groups and the selected node's id, not
  // the file's JSON itself.
  const auto runtime = runtimeRules(*stored, *groups, core::field::integer(*selected, "node_id"));
  const core::NodeGroupListProvider nodes(*groups);
  std::cout << psox::RuleTester::test(target, runtime.rules, mode, psox::RuleTestContext{*selected, nodes}).dump(2)
            << "\n";
  // 0 means that the test ran; its outcome is only in the printed JSON.
  return 0;
}

}  // namespace

int rulesCommand(const Args& args) {
  if (args.size() == 2 && args[0] == "validate") return validate(args[1]);
  if (args.size() >= 2 && args[0] == "test") return test(args);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace zvk::dev
