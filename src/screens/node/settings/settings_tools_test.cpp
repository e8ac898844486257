// The settings screen's tools: the custom rules row, the developer rows and
// their pages (configuration preview, network-diagnosis log, debug tools) and
// the subscription page for other clients.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/log/log_capture.h"
#include "core/testing/environment.h"

#include "appdata/app_data.h"
#include "core/rules/rule_storage.h"
#include "diag/net_diagnostic_log.h"
#include "screens/node/settings/developer_pages.h"
#include "screens/node/settings/json_spans.h"
#include "screens/node/settings/settings_test_world.h"
#include "screens/node/settings/settings_tile.h"
#include "screens/node/settings/subscribe_page.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::settings {
namespace {

using ui::Finder;
using State = proxy::ProxyConnectionState;
using Calls = std::vector<std::string>;
using C = JsonTokenClass;

// A directory of its own for each test, gone afterwards.
struct TempDir {
  // The path is public so tests can build file names under it. The folder exists from construction
  // on.
  std::filesystem::path path;
  // create_directory returns false when the folder already exists, so a name that is already taken
  // sends the loop round for another random number. Leaving the loop means this object made the
  // folder itself, which is what entitles the destructor to delete it with everything inside.
  TempDir() {
    std::random_device random;
    do {
      path = std::filesystem::temp_directory_path() / ("zvk-settings-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path));
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Takes a Json rather than a bool so a test can also store a flag of the wrong type, such as 1 or
// "true". A page that is already open has to be rebuilt before its rows reflect the new data,
// hence the switch toggles that follow the calls.
void beDeveloper(SettingsWorld& w, Json on) { w.h.setApiData(Json{{"user_data", {{"is_developer", std::move(on)}}}}); }

// Checks the tokeniser line by line, then the colours built on top of it. Tokens must come back in
// order with whitespace kept, and a quoted string counts as a key when a colon follows it, even
// across blanks.
TEST(ConfigPreview, JsonColouring) {
  using Tokens = std::vector<std::pair<std::string, C>>;
  struct Case {
    const char* line;
    Tokens tokens;
  };
  // The cases pin the borders between classes. A minus sign belongs to the number only before a
  // digit, so -5 is one token while -x gives two plain ones. Words such as null are literals only
  // when they stand alone, so "nullable" falls apart into single plain characters and the null
  // after it is still recognised.
  const Case cases[] = {
      {R"(  "a\"b": "x")", {{"  ", C::plain}, {R"("a\"b")", C::key}, {":", C::plain}, {" ", C::plain}, {R"("x")", C::string}}},
      {R"("key"   : 1)", {{R"("key")", C::key}, {"   ", C::plain}, {":", C::plain}, {" ", C::plain}, {"1", C::number}}},
      {"-5,-x", {{"-5", C::number}, {",", C::plain}, {"-", C::plain}, {"x", C::plain}}},
      {"1.25 1e5", {{"1.25", C::number}, {" ", C::plain}, {"1", C::number}, {"e", C::plain}, {"5", C::number}}},
      {"nullable null}", {{"n", C::plain}, {"u", C::plain}, {"l", C::plain}, {"l", C::plain}, {"a", C::plain},
                          {"b", C::plain}, {"l", C::plain}, {"e", C::plain}, {" ", C::plain}, {"null", C::literal},
                          {"}", C::plain}}},
      {"true,false", {{"true", C::literal}, {",", C::plain}, {"false", C::literal}}},
      {R"("open \")", {{R"("open \")", C::string}}},  // ends at the line's end
      {"\t\"k\"\t:", {{"\t", C::plain}, {"\"k\"", C::key}, {"\t", C::plain}, {":", C::plain}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each token's text is copied into a string here, so the comparison owns its data and doesn't
    // depend on how the token refers to its line.
    Tokens got;
    for (const auto& t : jsonLineTokens(c.line)) got.emplace_back(std::string(t.text), t.cls);
    EXPECT_EQ(got, c.tokens);
  }
  // The text splits into three lines at its two newlines. In the middle one, span 0 is the
  // two-space indent and span 1 the quoted "a", so [1][1] has to carry the key colour. The true
  // argument is expected to select the dark palette.
  const auto lines = buildJsonSpans("{\n  \"a\": 1\n}", true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1][1].color, shell::kJsonSyntaxDark.key);
}

// The name is built from local time, so the zone is fixed first; on a machine in another zone the
// hour, and perhaps the day, would differ from the literal. The half second in the input is
// dropped, not rounded up.
TEST(ConfigPreview, FileNameFollowsTheLocalTime) {
  core::testing::useTimeZone("UTC");
  // 2024-05-06 07:08:09.500 UTC.
  EXPECT_EQ(previewFileName(1714979289500), "psox_config_2024-05-06-07-08-09.json");
}

// Only the JSON boolean true opens the two developer rows. Comparing a Json number 1 or string
// "true" with true gives false, so the expected value for those cases is absent, as it is for
// false.
TEST(ConfigPreview, DeveloperRowsNeedTheBooleanFlag) {
  SettingsWorld w;
  for (Json flag : {Json(1), Json("true"), Json(false), Json(true)}) {
    SCOPED_TRACE(flag.dump());
    w.start(State::disconnected, {}, {{"developerOptions", true}});
    beDeveloper(w, flag);
    // The flag was changed after the page started, so something has to make the view run again
    // before the rows are looked up.
    w.h.d().toggle(Finder::key("switch_auto_connect"));  // a rebuild
    EXPECT_EQ(w.h.d().exists(Finder::text("查看当前代理配置")), flag == true);
    EXPECT_EQ(w.h.d().exists(Finder::text("网络诊断日志")), flag == true);
    // This row depends on the developerOptions setting alone, so it stays for every flag in the
    // loop.
    EXPECT_TRUE(w.h.d().exists(Finder::text("指定接口地址")));
  }
}

// Walks the preview page through four situations in one world: no configuration, a normal copy and
// save, a repeated save, and a folder that can't be written. The documents folder is redirected to
// a temporary one so that the saved file can be read back and deleted.
TEST(ConfigPreview, ShowsCopiesAndSavesOwnerOnly) {
  TempDir docs;
  core::testing::setEnvironment("ZVK_DOCUMENTS_DIR", docs.path.string());
  core::testing::useTimeZone("UTC");
  // Makes the C library take up the zone again before any local time is converted for a file name.
  tzset();
  SettingsWorld w;
  // Without a node.
  w.start(State::disconnected, {}, {{"developerOptions", true}});
  beDeveloper(w, true);
  w.h.d().toggle(Finder::key("switch_auto_connect"));
  w.h.d().tap(Finder::key("row_config_preview"));
  EXPECT_TRUE(w.h.d().exists(Finder::text("请先选择一个节点")));
  w.h.d().tap(Finder::key("preview_copy"));
  w.h.d().tap(Finder::key("preview_save"));
  // Two buttons were tapped but exactly one message may appear, and the clipboard must stay
  // untouched. The whole lists are compared, so an extra toast or copy would fail as well.
  EXPECT_EQ(w.h.toasts(), std::vector<std::string>{"暂无配置可导出"});
  EXPECT_EQ(w.clipboard(), std::vector<std::string>{});

  // Starting again gives a page with fresh recordings; the exact clipboard comparison below relies
  // on that.
  w.start(State::disconnected, {}, {{"developerOptions", true}});
  beDeveloper(w, true);
  const std::string config = "{\n  \"inbounds\": [],\n  \"password\": \"secret\"\n}";
  // The configuration is put in place before the page opens. It contains a password, which is why
  // the permissions of the saved file are checked further down.
  w.h.connection().config = config;
  w.h.d().toggle(Finder::key("switch_auto_connect"));
  w.h.d().tap(Finder::key("row_config_preview"));
  EXPECT_TRUE(w.h.d().exists(Finder::key("preview_code")));
  w.h.d().tap(Finder::key("preview_copy"));
  EXPECT_EQ(w.clipboard(), std::vector<std::string>{config});
  w.h.d().tap(Finder::key("preview_save"));
  // The expected name comes from the test's own clock, the one the page runs on, so it matches as
  // long as that clock stays within the same second between the tap and this line.
  const std::string name = previewFileName(w.h.d().clock().wallMs());
  EXPECT_TRUE(w.h.d().exists(Finder::text(name)));
  w.h.d().tap(Finder::key("preview_save_local"));
  const auto path = docs.path / name;
  EXPECT_EQ(w.h.toasts().back(), "已保存到 " + path.string());
  // Reads the file back whole and compares it byte for byte, so reformatting or an added final
  // newline would fail.
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), config);
#ifndef _WIN32
  // Owner-only (on Windows the folder's ACL decides).
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps the group and other bits. A mode of 0600 leaves 0, while 0644 would leave 0044
  // and fail.
  EXPECT_EQ(st.st_mode & 0077, 0u);
#endif
  // A second save in the same second overwrites it.
  w.h.d().tap(Finder::key("preview_save"));
  w.h.d().tap(Finder::key("preview_save_local"));
  EXPECT_EQ(w.h.toasts().back(), "已保存到 " + path.string());
  // A folder that cannot take the file: the error.
  core::testing::setEnvironment("ZVK_DOCUMENTS_DIR", (docs.path / "missing").string());
  w.h.d().tap(Finder::key("preview_save"));
  w.h.d().tap(Finder::key("preview_save_local"));
  EXPECT_TRUE(w.h.toasts().back().starts_with("导出失败: ")) << w.h.toasts().back();
  // The variable is process-wide and names a folder below one that is about to be deleted, so it
  // must not reach later tests.
  core::testing::unsetEnvironment("ZVK_DOCUMENTS_DIR");
}

// The log is static state shared by the whole process, so the test resets it at both ends. In
// between it covers the page before and after init, then clearing, then opening the file in an
// editor with and without that editor being available.
TEST(NetDiagnosticLogPage, ShowsClearsAndOpensTheRealLog) {
  TempDir dir;
  const auto file = dir.path / "ui_net_diag.txt";
  SettingsWorld w;
  w.start(State::disconnected, {}, {{"developerOptions", true}});
  beDeveloper(w, true);
  w.h.d().toggle(Finder::key("switch_auto_connect"));
  diag::NetDiagnosticLog::resetForTests();
  // Before the log is opened: its placeholder, shown and copied like a log.
  w.h.d().tap(Finder::key("row_net_diag"));
  EXPECT_EQ(w.h.d().find(Finder::key("log_text")).prop("lines", Json::array()).size(), 1u);
  w.h.d().tap(Finder::key("log_copy"));
  ASSERT_EQ(w.clipboard().size(), 1u);
  EXPECT_EQ(w.clipboard()[0], diag::NetDiagnosticLog::readAll());
  // Leaves the page so that the row on the settings screen can be tapped again once the log has a
  // file.
  w.h.d().back();

  diag::NetDiagnosticLog::init(file);
  // Writes far more lines than a cleared log holds, so the count of two below can only come from
  // clearing.
  for (int i = 0; i < 40; ++i) diag::NetDiagnosticLog::logInfo("第 " + std::to_string(i) + " 行");
  w.h.d().tap(Finder::key("row_net_diag"));
  EXPECT_TRUE(w.h.d().exists(Finder::textContains(file.string())));
  w.h.d().tap(Finder::key("log_clear"));
  EXPECT_EQ(w.h.toasts().back(), "日志已清空");
  const std::string cleared = diag::NetDiagnosticLog::readAll();
  // A cleared log isn't empty: it holds two lines, each ended by a newline. The canvas must show
  // the same number, which proves the page reloaded after clearing.
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), '\n'), 2) << cleared;
  const auto& canvas = w.h.d().find(Finder::key("log_text"));
  EXPECT_EQ(canvas.prop("count", 0), 2);
  EXPECT_GT(canvas.prop("scrollRequest", 0), 0);  // asked to show its last line

  // "open" starts the editor with the path as its one argument.
  w.tools->set("notepad.exe", {});
  w.h.d().tap(Finder::key("log_open"));
  ASSERT_FALSE(w.tools->calls().empty());
  EXPECT_EQ(w.tools->calls().back().program, "notepad.exe");
  EXPECT_EQ(w.tools->calls().back().arguments, std::vector<std::string>{file.string()});
  w.tools->remove("notepad.exe");
  w.h.d().tap(Finder::key("log_open"));
  EXPECT_EQ(w.h.toasts().back(), "无法打开文件，请手动查看");
  // Runs before the TempDir destructor, so the log has let go of the file by the time its folder
  // is removed.
  diag::NetDiagnosticLog::resetForTests();
}

TEST(DebugTools, ShownOnlyForABuildNewerThanThePublishedOne) {
  struct Case {
    const char* running;
    Json published;
    bool shown;
  };
  // Comparing joined digits would read 1.9.9 as 199 and 2.0 as 20 and call the older build newer;
  // part by part, 1 against 2 decides at once. A running version with a build suffix, 1.2.3+45, is
  // expected to give no, and so is a missing or empty published version.
  const Case cases[] = {
      {"1.2.4", "1.2.3", true},   {"1.2.3", "1.2.3", false}, {"1.2.2", "1.2.3", false},
      {"1.10.0", "1.9.9", true},  {"1.9.9", "2.0", false},   // part by part, not the joined digits
      {"1.2.3+45", "1.2.0", false}, {"1.2.4", Json(), false}, {"1.2.4", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " vs " + c.published.dump());
    // A null published version is turned into an empty string, the form in which isDevBuild
    // expects "none".
    EXPECT_EQ(isDevBuild(c.published.is_string() ? c.published.get<std::string>() : "", c.running), c.shown);
  }
}

// The running version 9.9.9 against a published 1.0.0 makes this a newer build, so the debug row
// appears although no developer flag is set. Version and API data are set after the start, so a
// switch is toggled to rebuild before the row is tapped.
TEST(DebugTools, SheetRowsAct) {
  SettingsWorld w;
  w.start(State::backgroundReload, {{"batteryHealthDropped", true}}, {{"developerOptions", true}});
  w.h.setAppVersion("9.9.9");
  w.h.setApiData(Json{{"app_version_data", {{"version_full", "1.0.0"}}}});
  w.h.d().toggle(Finder::key("switch_auto_connect"));
  w.h.d().tap(Finder::key("row_debug_tools"));
  EXPECT_TRUE(w.h.d().exists(Finder::text("非 Android 平台")));
  EXPECT_TRUE(w.h.d().exists(Finder::text("⚪ backgroundReload")));
  EXPECT_TRUE(w.h.d().exists(Finder::text("当前: 已标记")));
  w.h.d().tap(Finder::key("debug_state"));
  EXPECT_EQ(w.h.toasts().back(), "状态: backgroundReload");
  w.h.d().tap(Finder::key("debug_clear_flag"));
  EXPECT_EQ(w.h.toasts().back(), "已清除标记");
  // Checks the stored setting as well as the toast, because the message alone wouldn't prove the
  // flag was cleared. The sheet must also have closed by then.
  EXPECT_EQ(core::Settings::getNode("batteryHealthDropped"), false);
  EXPECT_FALSE(w.h.d().exists(Finder::key("debug_sheet")));
}

// Covers the row's subtitle for stored rules and settings, then its switch during a connection,
// then its refresh on return from the rules screen.
TEST(CustomRulesRow, SubtitleSwitchAndReturnFromTheRules) {
  auto store = std::make_shared<core::MemoryStorage>();
  // RuleStorage keeps these functions in static state, so the lambda holds the store by shared
  // pointer. The last line of the test unbinds them, as later tests would otherwise read this
  // store.
  core::RuleStorage::bind([store]() -> core::StorageInterface* { return store.get(); },
                          []() -> const Json& { return appdata::AppData::nodeGroupList; });
  auto rule = [](const char* id, bool enabled) {
    return Json{{"id", id}, {"enabled", enabled}, {"action", "DIRECT"}, {"conditions", Json::array()}};
  };
  struct Case {
    Json enabledSetting;
    Json rules;
    std::string subtitle;
  };
  // The count covers enabled rules alone: a and c out of three give 2. With no enabled rule the
  // hint is shown, whether the list is empty or has only disabled ones. A setting of false wins
  // over any count.
  const Case cases[] = {
      {Json(), Json::array(), "添加域名/IP分流规则，指定走代理、直连或拦截"},
      {Json(), Json::array({rule("a", false)}), "添加域名/IP分流规则，指定走代理、直连或拦截"},
      {true, Json::array({rule("a", true), rule("b", false), rule("c", true)}), "已启用2条，流量自上而下匹配"},
      {false, Json::array({rule("a", true)}), "已关闭，自定义规则不生效"},
  };
  SettingsWorld w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtitle);
    // The rules are stored as JSON text and written before the start, so the new page finds them
    // on its first build.
    store->values["customRoutingRules"] = c.rules.dump();
    w.start(State::disconnected, {{"nodeCustomRulesEnabled", c.enabledSetting}});
    EXPECT_EQ(w.h.d().find(Finder::key("custom_rules_subtitle")).prop("text", std::string()), c.subtitle);
  }
  // Off while connected restarts once; the subtitle follows at once.
  store->values["customRoutingRules"] = Json::array({rule("a", true)}).dump();
  // No value is given for the rules setting, yet the count is shown, so an unset switch behaves as
  // on.
  w.start(State::connected);
  EXPECT_TRUE(w.h.d().exists(Finder::text("已启用1条，流量自上而下匹配")));
  w.h.d().toggle(Finder::key("switch_custom_rules"));
  EXPECT_EQ(w.h.calls(), Calls{"restart"});
  EXPECT_EQ(core::Settings::getNode("nodeCustomRulesEnabled"), false);
  EXPECT_TRUE(w.h.d().exists(Finder::text("已关闭，自定义规则不生效")));
  // A rules screen that enables two more and switches the rules back on.
  w.h.d().nav().define("/node/rules", [store, rule](const Json&) {
    return ui::BuilderPage::make([store, rule](const ui::BuilderContext& b) {
      return ui::textButton("启用两条", [b, store, rule] {
        store->values["customRoutingRules"] = Json::array({rule("a", true), rule("b", true), rule("c", true)}).dump();
        // The rules and the switch are both changed before the page closes, so the settings row
        // can pick up both when it regains the screen: three enabled rules and a switch that is
        // on.
        if (auto* rt = b.runtime()) rt->spawn(core::Settings::setNode("nodeCustomRulesEnabled", true));
        b.close();
      });
    });
  });
  w.h.d().tap(Finder::key("row_custom_rules"));
  w.h.d().tap(Finder::text("启用两条"));
  EXPECT_TRUE(w.h.d().exists(Finder::text("已启用3条，流量自上而下匹配")));
  EXPECT_TRUE(w.h.d().find(Finder::key("switch_custom_rules")).prop("value", false));
  core::RuleStorage::bind({}, {});
}

// Compares every client entry, in order, with a written-out table. The link contains a plus and
// slashes and the code contains a space, the characters on which the two encoders and the base64
// form could go wrong.
TEST(SubscribePage, EveryAddressForAFixtureLink) {
  appdata::AppData::pageLinkData =
      Json{{"base_url", "https://www.example.com"},
           {"docs", {{"ios_shadowrocket", "/doc/sr"}, {"android_clash", "https://docs.example.com/cfa"},
                     {"windows_clash", "doc/cfw"}}}};
  const std::string L = "https://s.example.com/sub/ab+/c";
  const Json list = buildSubscribeList(L, "ZVK8 DEMO");
  // The encoded form of the link: the colon becomes %3A, slashes %2F and the plus %2B. A plus left
  // as it is could be read as a space by the receiving program.
  const std::string LE = "https%3A%2F%2Fs.example.com%2Fsub%2Fab%2B%2Fc";
  // The encoded display name: each of the three Chinese characters gives three UTF-8 bytes, and
  // the space becomes a plus here, not %20.
  const std::string R = "%E6%B3%BD%E5%8D%A1%E7%BD%97-ZVK8+DEMO";
  struct Row {
    const char* group;
    const char* key;
    std::string url, install, doc;
  };
  const Row rows[] = {
      {"ios", "shadowrocket", L, "shadowrocket://add/sub://aHR0cHM6Ly9zLmV4YW1wbGUuY29tL3N1Yi9hYisvYw==?remarks=" + R,
       "https://www.example.com/doc/sr"},
      {"ios", "quanx", L + "/qx", "", ""},
      {"ios", "stash", L + "/ch", "clash://install-config?url=" + LE + "%2Fch", ""},
      {"ios", "loon", L + "/lon", "", ""},
      {"android", "clashr", L + "/chr", "clash://install-config?url=" + LE + "%2Fchr&name=" + R,
       "https://docs.example.com/cfa"},
      {"android", "surfboard", L + "/sfd", "surfboard:///install-config?url=" + LE + "%2Fsfd&name=" + R, ""},
      {"android", "sagernet", L + "/vrn", "sn://subscription?url=" + LE + "%2Fvrn&name=" + R, ""},
      {"android", "anxray", L + "/vrn", "sn://subscription?url=" + LE + "%2Fvrn&name=" + R, ""},
      {"android", "v2rayng", L + "/vrn", "v2rayng://install-config?url=" + LE + "%2Fvrn&name=" + R, ""},
      {"windows", "clash", L + "/ch", "clash://install-config?url=" + LE + "%2Fch", "https://www.example.comdoc/cfw"},
      {"windows", "v2rayn", L + "/vrn", "", ""},
      {"mac", "clash", L + "/ch", "clash://install-config?url=" + LE + "%2Fch", ""},
      {"mac", "surge4", L + "/sg4", "", ""},
      {"linux", "trojanqt", L, "", ""},
  };
  // One index runs through all groups, so the table also fixes the order of groups and clients.
  // The assertion inside the loop stops at a surplus entry before reading past the table; the
  // check after the loop catches missing ones.
  std::size_t i = 0;
  for (const auto& g : list) {
    for (const auto& e : g["softwareList"]) {
      ASSERT_LT(i, std::size(rows));
      const Row& r = rows[i++];
      SCOPED_TRACE(std::string(r.group) + "/" + r.key);
      EXPECT_EQ(g["clientType"], r.group);
      EXPECT_EQ(e["key"], r.key);
      EXPECT_EQ(e["url"], r.url);
      EXPECT_EQ(e["install"], r.install);
      // An absent docUrl and an empty one compare equal here, as they do for the page.
      EXPECT_EQ(e.value("docUrl", ""), r.doc);
    }
  }
  EXPECT_EQ(i, std::size(rows));
  EXPECT_EQ(list[0]["softwareList"][1]["describe"], "\u2B55\uFE0F 一款强大的自定义代理网络工具。");
  // No link: only the suffixes.
  const Json empty = buildSubscribeList("", "");
  // Index 0 is the iOS group and index 2 the Windows one. An empty link still gives "/ch", encoded
  // as %2Fch.
  EXPECT_EQ(empty[0]["softwareList"][0]["url"], "");
  EXPECT_EQ(empty[2]["softwareList"][0]["url"], "/ch");
  EXPECT_EQ(empty[2]["softwareList"][0]["install"], "clash://install-config?url=%2Fch");
  // Page link data is shared by the whole process, so it is put back to an empty object for the
  // tests that follow.
  appdata::AppData::pageLinkData = Json::object();
}

// Drives the page by its widget keys. User and link data must be in place before the page is
// opened, because the list is built once when the page's state is created.
TEST(SubscribePage, CopyImportAndTutorial) {
  SettingsWorld w;
  w.start(State::disconnected);
  appdata::AppData::localData["user"] = Json{{"subscribe_link", "https://s.example.com/sub/0123"}, {"invite_code", "AB"}};
  appdata::AppData::pageLinkData = Json{{"docs", {{"windows_clash", "https://docs.example.com/cfw"}}}};
  // Starts capturing before the first tap, so the check for "0123" further down covers the copy
  // and both import attempts.
  core::LogCapture log;
  w.h.open("/node/settings/subscribe");
  w.h.d().tap(Finder::key("copy_v2rayn"));
  EXPECT_EQ(w.clipboard(), std::vector<std::string>{"https://s.example.com/sub/0123/vrn"});
  EXPECT_EQ(w.h.toasts(), std::vector<std::string>{"已复制: https://s.example.com/sub/0123/vrn"});
  // The runner has no program for it: the hint, and the link is still handed over.
  w.h.runner().reply(runner::kUrlPlugin, "canLaunch", false);
  w.h.d().tap(Finder::key("import_v2rayng"));
  EXPECT_EQ(w.h.toasts().back(), "打开中(如长时间无变化，请手动添加)..");
  ASSERT_EQ(w.h.openedLinks().size(), 1u);
  EXPECT_TRUE(w.h.openedLinks()[0].starts_with("v2rayng://install-config?url=https%3A%2F%2Fs.example.com"));
  // Now the launch itself fails, which gives the second message, with the client's name in it.
  w.h.runner().fault(runner::kUrlPlugin, "launch", failure());
  w.h.d().tap(Finder::key("import_surfboard"));
  EXPECT_EQ(w.h.toasts().back(), "无法打开 Surfboard，请手动添加");
  // This client has no install link, so its row has no import button.
  EXPECT_FALSE(w.h.d().exists(Finder::key("import_quanx")));
  EXPECT_FALSE(log.contains("0123"));
  // A row with a tutorial opens it in the browser.
  w.h.runner().clearFaults();
  w.h.d().tap(Finder::key("windows_clash"));
  EXPECT_EQ(w.h.openedLinks().back(), "https://docs.example.com/cfw");
  // The QR dialog's button closes it and copies.
  w.h.d().tap(Finder::key("qr_clash", 0));
  EXPECT_TRUE(w.h.d().exists(Finder::key("subscribe_qr")));
  w.h.d().tap(Finder::text("复制链接"));
  EXPECT_FALSE(w.h.d().exists(Finder::key("subscribe_qr")));
  EXPECT_EQ(w.clipboard().back(), "https://s.example.com/sub/0123/ch");
  appdata::AppData::pageLinkData = Json::object();
}

}  // namespace
}  // namespace zvk::screens::settings
