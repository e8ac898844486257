// What the rule screens' tests start from: the screen harness (every service
// reset, the app's routes, toasts and proxy calls recorded), an empty
// in-memory store bound to the rules, and a page under the screen so that it
// can be left.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "appdata/app_data.h"
#include "core/rules/rule_storage.h"
#include "core/store/memory_storage.h"
#include "screens/node/rules/rules_page.h"
#include "screens/testing/screen_harness.h"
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
    store->persistent = true;
    core::RuleStorage::bind([this]() -> core::StorageInterface* { return store.get(); },
                            []() -> const Json& { return appdata::AppData::nodeGroupList; });
    d.mount(ui::BuilderPage::make([](const ui::BuilderContext&) { return ui::text("上一页"); }));
  }
  void TearDown() override {
    d.nav().clear();
    core::RuleStorage::bind({}, {});
    appdata::AppData::localData = Json::object();
    appdata::AppData::pageLinkData = Json::object();
    appdata::AppData::nodeGroupList = Json::array();
  }

  void seed(const Json& rules) { store->values["customRoutingRules"] = rules.dump(); }
  Json stored() const { return Json::parse(store->values.at("customRoutingRules")); }
  // The toasts shown since the test began or since clearToasts().
  std::vector<std::string> toasts() const {
    return {h.toasts().begin() + static_cast<std::ptrdiff_t>(toastsSeen), h.toasts().end()};
  }
  void clearToasts() { toastsSeen = h.toasts().size(); }
  // The restarts asked of the connection since the test began or since clearRestarts().
  int restarts() const {
    return static_cast<int>(std::count(h.calls().begin() + static_cast<std::ptrdiff_t>(callsSeen), h.calls().end(), "restart"));
  }
  void clearRestarts() { callsSeen = h.calls().size(); }

  screens::testing::ScreenHarness h;
  ui::HeadlessDriver& d = h.d();
  std::shared_ptr<core::MemoryStorage> store = std::make_shared<core::MemoryStorage>();
  std::size_t toastsSeen = 0;
  std::size_t callsSeen = 0;
};

}  // namespace zvk::screens::rules
