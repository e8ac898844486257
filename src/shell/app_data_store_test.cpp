// A page connected to the app data store follows the selection, the data
// updates and the connection, and an unchanged refresh tells nobody.
#include "shell/app_data_store.h"

#include <gtest/gtest.h>

#include "appdata/app_data.h"
#include "proxy/connection_state_machine.h"
#include "shell/global.h"
#include "shell/home/scaffold_page.h"
#include "ui/headless/headless_driver.h"

namespace zvk::shell {
namespace {

using Machine = proxy::ConnectionStateMachine;
using State = proxy::ProxyConnectionState;
using ui::Finder;

struct Shown {
  std::string line;
};

std::string lineOf(const AppDataSnapshot& d) {
  const std::string name = d.selectedNode.is_object() ? d.selectedNode.value("name", "none") : "none";
  return name + "|" + std::to_string(d.nodeGroups->size()) + "|" + std::to_string(d.proxyMode) + "|" +
         std::string(proxy::proxyConnectionStateName(d.connection)) + "|" + (d.switching ? "switching" : "settled");
}

class AppDataStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    Machine::resetForTests();
    Global::resetDataForTests();
    Global::localData = Global::defaultLocalData();
    AppDataStore::resetForTests();
  }
  void mountConnectedPage() {
    auto def = std::make_shared<ui::PageDef<Shown>>();
    def->initState = [](const Json&) { return Shown{}; };
    def->view = [](const Shown& s, const ui::Context<Shown>&, ui::ViewService<Shown>&) {
      return ui::text(s.line).withKey("line");
    };
    def->connect(AppDataStore::shared(), [](const Shown& s, const AppDataSnapshot& data) -> std::optional<Shown> {
      if (s.line == lineOf(data)) return std::nullopt;
      return Shown{lineOf(data)};
    });
    d.nav().define("/shown", ui::pageFactory<Shown>(def));
    d.mount("/shown");
  }
  bool shows(const std::string& line) {
    d.pump();
    return d.exists(Finder::text(line));
  }

  ui::HeadlessDriver d;
};

TEST_F(AppDataStoreTest, AConnectedPageFollowsTheSelectionTheDataAndTheConnection) {
  Global::localData["selectedProxyMode"] = 2;
  mountConnectedPage();
  EXPECT_TRUE(shows("none|0|2|disconnected|settled"));

  AppDataStore::shared()->selectNode(Json{{"node_id", 7}, {"name", "东京"}});
  EXPECT_TRUE(shows("东京|0|2|disconnected|settled"));
  EXPECT_EQ(Global::selectedNode()["node_id"], 7) << "the selection is the app data's";

  Global::nodeGroupList = Json::array({Json{{"name", "亚洲"}}, Json{{"name", "欧洲"}}});
  Global::dataChanges().notify();
  EXPECT_TRUE(shows("东京|2|2|disconnected|settled"));

  // The screen side the shell installs tells the store of every change.
  Machine::install({.executor = d.io().get_executor(), .ui = std::make_shared<ScaffoldUiSink>()});
  Machine::transition(State::connecting, "test");
  EXPECT_TRUE(shows("东京|2|2|connecting|switching"));
  Machine::transition(State::connected, "test");
  EXPECT_TRUE(shows("东京|2|2|connected|settled"));
}

TEST_F(AppDataStoreTest, AnUnchangedRefreshKeepsTheSharedGroupsAndTellsNobody) {
  Global::nodeGroupList = Json::array({Json{{"name", "亚洲"}}});
  const auto& store = AppDataStore::shared();
  const auto groups = store->state().nodeGroups;
  int told = 0;
  auto subscription = store->listen([&] { ++told; });

  store->refresh();
  Global::dataChanges().notify();
  EXPECT_EQ(told, 0);
  EXPECT_EQ(store->state().nodeGroups, groups);

  Global::nodeGroupList.push_back(Json{{"name", "欧洲"}});
  store->refresh();
  EXPECT_EQ(told, 1);
  EXPECT_NE(store->state().nodeGroups, groups);
  EXPECT_EQ(groups->size(), 1u) << "a snapshot already handed out never changes";
}

}  // namespace
}  // namespace zvk::shell
