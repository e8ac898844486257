#include "screens/node/rules/rules_page.h"

#include "screens/node/rules/rules_data.h"
#include "shell/app_data_store.h"

namespace zvk::screens::rules {

using namespace ui;

RulesState NodeRulesPage::initState() {
  RulesState s;
  s.customRulesEnabled = customRulesEnabled();
  return s;
}

std::shared_ptr<const PageDef<RulesState>> NodeRulesPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<RulesState>>();
    def->initState = [](const Json&) { return initState(); };
    def->connect(shell::AppDataStore::shared(), [](const RulesState& s, const shell::AppDataSnapshot& data) -> std::optional<RulesState> {
      if (s.nodeGroups == data.nodeGroups && s.selectedNode == data.selectedNode && s.proxyMode == data.proxyMode) {
        return std::nullopt;
      }
      RulesState next = s;
      next.nodeGroups = data.nodeGroups;
      next.selectedNode = data.selectedNode;
      next.proxyMode = data.proxyMode;
      return next;
    });
    def->reducer
        .on(RulesAction::setRules,
            [](RulesState s, const Json& rules) {
              s.rules = std::make_shared<const Json>(rules.is_array() ? rules : Json::array());
              s.isLoading = false;
              return s;
            })
        .on(RulesAction::setTestingRule,
            [](RulesState s, const Json& testing) {
              s.isTestingRule = testing.is_boolean() && testing.get<bool>();
              return s;
            })
        .on(RulesAction::setTestResult,
            [](RulesState s, const Json& result) {
              s.testResult = result.is_object() ? result : Json();
              return s;
            })
        .on(RulesAction::clearTestResult,
            [](RulesState s) {
              s.testResult = Json();
              return s;
            })
        .on(RulesAction::masterSwitchRead,
            [](RulesState s, bool on) {
              s.customRulesEnabled = on;
              return s;
            })
        .on(RulesAction::keepUndo, [](RulesState s, const Json& rules) {
          s.undoSnapshot = rules.is_array() ? std::optional<Json>(rules) : std::nullopt;
          return s;
        });
    addListEffects(*def);
    addTestEffects(*def);
    addImportEffects(*def);
    addExportEffects(*def);
    def->view = [](const RulesState& s, const RulesCtx& ctx, ViewService<RulesState>&) { return buildRulesView(s, ctx); };
    return def;
  }();
  return d;
}

PagePtr NodeRulesPage::make(const Json& params) { return pageFactory<RulesState>(def())(params); }

}  // namespace zvk::screens::rules
