// What the rule screens' tests start from: an empty in-memory store bound to
// the rules, no app data, toasts recorded, and a page under the screen so
// that it can be left.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appdata/app_data.h"
#include "core/rules/rule_storage.h"
#include "core/store/memory_storage.h"
#include "screens/node/rules/rules_page.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::rules {

class RulesScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appdata::AppData::localData = Json::object();
    appdata::AppData::pageLinkData = Json::object();
    appdata::AppData::nodeGroupList = Json::array();
    RulesProgramState::resetForTests();
    store->persistent = true;
    core::RuleStorage::bind([this]() -> core::StorageInterface* { return store.get(); },
                            []() -> const Json& { return appdata::AppData::nodeGroupList; });
    previousToast = shell::Tools::setToastSink([this](const shell::ToastRequest& t) { toasts.push_back(t.text); });
    d.mount(ui::BuilderPage::make([](const ui::BuilderContext&) { return ui::text("上一页"); }));
  }
  void TearDown() override {
    d.nav().clear();
    shell::Tools::setToastSink(previousToast);
    core::RuleStorage::bind({}, {});
    RulesProgramState::resetForTests();
    appdata::AppData::localData = Json::object();
    appdata::AppData::pageLinkData = Json::object();
    appdata::AppData::nodeGroupList = Json::array();
  }

  void seed(const Json& rules) { store->values["customRoutingRules"] = rules.dump(); }
  Json stored() const { return Json::parse(store->values.at("customRoutingRules")); }

  ui::HeadlessDriver d;
  std::shared_ptr<core::MemoryStorage> store = std::make_shared<core::MemoryStorage>();
  std::vector<std::string> toasts;
  shell::Tools::ToastSink previousToast;
};

}  // namespace zvk::screens::rules
