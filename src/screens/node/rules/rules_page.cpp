#include "screens/node/rules/rules_page.h"

namespace zvk::screens::rules {

using namespace ui;

RulesProgramState& RulesProgramState::get() {
  static RulesProgramState state;
  return state;
}

void RulesProgramState::resetForTests() {
  RulesProgramState& s = get();
  s.restartDebounceTimer.cancel();
  s.ruleTestGeneration = 0;
  s.undoRulesSnapshot.reset();
  shell::BrightnessObserver::unregister(s.brightnessObserverHandle);
  s.brightnessObserverHandle.reset();
  s.recentImportUrls.clear();
  s.restartProxy = nullptr;
  s.testRouteRuntime = nullptr;
}

RulesState NodeRulesPage::initState() { return RulesState{}; }

std::shared_ptr<const PageDef<RulesState>> NodeRulesPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<RulesState>>();
    def->initState = [](const Json&) { return initState(); };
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
        .on(RulesAction::onUpdateUi, [](RulesState s) {
          s.uiIndex++;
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
