// A page connected to the app data store follows the selection, the data
// updates and the connection, and an unchanged refresh tells nobody.
#include "shell/app_data_store.h"

#include <gtest/gtest.h>

#include <functional>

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

// Page state for the store tests: one line of text that stands for the whole snapshot, so a single
// text lookup checks several fields.
struct Shown {
  std::string line;
};

// Joins five parts with "|": the selected node's name, the number of node groups, the proxy mode,
// the connection state and whether a switch is running, for example "东京|2|2|connecting|switching".
// A selection that is not an object, or has no name, reads "none".
std::string lineOf(const AppDataSnapshot& d) {
  const std::string name = d.selectedNode.is_object() ? d.selectedNode.value("name", "none") : "none";
  return name + "|" + std::to_string(d.nodeGroups->size()) + "|" + std::to_string(d.proxyMode) + "|" +
         std::string(proxy::proxyConnectionStateName(d.connection)) + "|" + (d.switching ? "switching" : "settled");
}

class AppDataStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Runs before and after each test because the machine, the globals and the shared store outlive
  // the fixture. The store goes last, when the globals it reads already hold their defaults.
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
    // Maps a snapshot to new page state. nullopt means the page has nothing to change; otherwise
    // the whole state is replaced by the new line.
    def->connect(AppDataStore::shared(), [](const Shown& s, const AppDataSnapshot& data) -> std::optional<Shown> {
      if (s.line == lineOf(data)) return std::nullopt;
      return Shown{lineOf(data)};
    });
    d.nav().define("/shown", ui::pageFactory<Shown>(def));
    d.mount("/shown");
  }
  bool shows(const std::string& line) {
    // Pumps first, so a change made just before the call has reached the screen when the text is
    // looked up.
    d.pump();
    return d.exists(Finder::text(line));
  }

  ui::HeadlessDriver d;
};

TEST_F(AppDataStoreTest, AConnectedPageFollowsTheSelectionTheDataAndTheConnection) {
  // Set before the page is mounted and without a notify, so the first line already has to carry
  // mode 2.
  Global::localData["selectedProxyMode"] = 2;
  mountConnectedPage();
  EXPECT_TRUE(shows("none|0|2|disconnected|settled"));

  AppDataStore::shared()->selectNode(Json{{"node_id", 7}, {"name", "东京"}});
  EXPECT_TRUE(shows("东京|0|2|disconnected|settled"));
  EXPECT_EQ(Global::selectedNode()["node_id"], 7) << "the selection is the app data's";

  // The global is written first and the notify follows, so listeners find both groups; the second
  // part of the line goes from 0 to 2.
  Global::nodeGroupList = Json::array({Json{{"name", "亚洲"}}, Json{{"name", "欧洲"}}});
  Global::dataChanges().notify();
  EXPECT_TRUE(shows("东京|2|2|disconnected|settled"));

  // The screen side the shell installs tells the store of every change.
  Machine::install({.executor = d.io().get_executor(), .ui = std::make_shared<ScaffoldUiSink>()});
  // While the machine is connecting the snapshot counts as switching; the step to connected
  // settles it again.
  Machine::transition(State::connecting, "test");
  EXPECT_TRUE(shows("东京|2|2|connecting|switching"));
  Machine::transition(State::connected, "test");
  EXPECT_TRUE(shows("东京|2|2|connected|settled"));
}

TEST_F(AppDataStoreTest, AnUnchangedRefreshKeepsTheSharedGroupsAndTellsNobody) {
  Global::nodeGroupList = Json::array({Json{{"name", "亚洲"}}});
  const auto& store = AppDataStore::shared();
  // Holds a copy of the shared pointer, which keeps the old groups alive for the address and size
  // checks further down.
  const auto groups = store->state().nodeGroups;
  int told = 0;
  auto subscription = store->listen([&] { ++told; });

  // Tries both ways into the store, a direct refresh and a notify. The check after them compares
  // addresses, so equal groups in a new allocation would fail too.
  store->refresh();
  Global::dataChanges().notify();
  EXPECT_EQ(told, 0);
  EXPECT_EQ(store->state().nodeGroups, groups);

  // Changes the global list in place. The old snapshot must still count one group, which holds
  // only if the store keeps its own copy.
  Global::nodeGroupList.push_back(Json{{"name", "欧洲"}});
  store->refresh();
  EXPECT_EQ(told, 1);
  EXPECT_NE(store->state().nodeGroups, groups);
  EXPECT_EQ(groups->size(), 1u) << "a snapshot already handed out never changes";
}

// Each field of the API data is replaced alone when it changes, so a page
// connected to one of them sees no change when another moves.
TEST_F(AppDataStoreTest, EachSharedFieldIsReplacedOnlyWhenItChanges) {
  using Field = std::shared_ptr<const Json> AppDataSnapshot::*;
  // One row: change writes a single global, field names the snapshot member it feeds, and seen is
  // the value that member must point to afterwards.
  struct Case {
    const char* what;
    Field field;
    std::function<void()> change;
    Json seen;
  };
  const Case cases[] = {
      {"image texts", &AppDataSnapshot::imageTexts, [] { Global::imageTextData = {{"server_time", "t"}}; },
       Json{{"server_time", "t"}}},
      {"flags", &AppDataSnapshot::uiFlags, [] { Global::uiVisibleData = {{"mine_entry_faq", true}}; },
       Json{{"mine_entry_faq", true}}},
      {"links", &AppDataSnapshot::links, [] { Global::pageLinkData = {{"short", "s"}}; }, Json{{"short", "s"}}},
      {"plans", &AppDataSnapshot::productGroups, [] { Global::productGroupList = Json::array({1}); }, Json::array({1})},
      {"enums", &AppDataSnapshot::enums, [] { Global::enumData = {{"feedback_type", Json::object()}}; },
       Json{{"feedback_type", Json::object()}}},
      {"help", &AppDataSnapshot::faqGroups, [] { Global::faqGroupList = Json::array({2}); }, Json::array({2})},
      {"announcement", &AppDataSnapshot::unreadMessage, [] { Global::unreadMessageData = {{"message_id", 1}}; },
       Json{{"message_id", 1}}},
      {"published version", &AppDataSnapshot::publishedVersion,
       [] { Global::apiBody["data"]["app_version_data"] = {{"version_full", "2.0"}}; }, Json{{"version_full", "2.0"}}},
      {"a text where a map belongs reads as none", &AppDataSnapshot::imageTexts, [] { Global::imageTextData = "x"; },
       Json::object()},
  };
  // The fields compared by pointer after every row; a new shared field needs an entry here as well
  // as a row above.
  const Field all[] = {&AppDataSnapshot::imageTexts, &AppDataSnapshot::uiFlags,   &AppDataSnapshot::links,
                       &AppDataSnapshot::productGroups, &AppDataSnapshot::enums, &AppDataSnapshot::faqGroups,
                       &AppDataSnapshot::unreadMessage, &AppDataSnapshot::publishedVersion};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, not per row, so without this a row would start with the
    // values left by the one before.
    reset();
    const auto& store = AppDataStore::shared();
    // A copy, not a reference: it keeps the old pointers for comparison once the store has moved
    // on.
    const AppDataSnapshot before = store->state();
    int told = 0;
    auto subscription = store->listen([&] { ++told; });
    c.change();
    Global::dataChanges().notify();
    const AppDataSnapshot& after = store->state();
    EXPECT_EQ(*(after.*c.field), c.seen);
    for (Field f : all) {
      if (f != c.field) EXPECT_EQ(after.*f, before.*f) << "another field kept its pointer";
    }
    // The links row goes from no "short" to "s", so the listener hears once. When the value before
    // already equals the expected one, as an empty map does in the text row, nobody is told.
    EXPECT_EQ(told, *(before.*c.field) == c.seen ? 0 : 1);
  }
}

TEST_F(AppDataStoreTest, TheSwitchesAndTheVersionAsTheScreensReadThem) {
  const auto& store = AppDataStore::shared();
  EXPECT_EQ(store->state().developerOptions, std::nullopt) << "no settings loaded";
  // Only the JSON boolean true makes a developer: the text "true" and the number 1 are different
  // JSON types and compare unequal to it.
  for (Json flag : {Json(true), Json("true"), Json(1), Json(false)}) {
    Global::apiBody["data"] = {{"user_data", {{"is_developer", flag}}}, {"app_version_data", {{"version_full", 7}}}};
    store->refresh();
    EXPECT_EQ(store->state().userIsDeveloper, flag == true) << flag.dump();
    EXPECT_EQ(store->state().publishedVersionText(), "") << "a number is no version";
  }
  // No refresh follows this write, so the version check below also shows that it comes through
  // with setUnread alone.
  Global::apiBody["data"]["app_version_data"]["version_full"] = "1.2.3";
  // The message is a text, not a map, so it must read as an empty object while the count of 4 is
  // still taken.
  store->setUnread(4, "no map");
  EXPECT_EQ(store->state().publishedVersionText(), "1.2.3");
  EXPECT_EQ(store->state().unreadCount, 4);
  EXPECT_EQ(*store->state().unreadMessage, Json::object());
}

}  // namespace
}  // namespace zvk::shell
