// The text editor with its highlighting and checks, import (presets, links,
// what is refused before any request) and export with the guide link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "appdata/app_data.h"
#include "core/rules/core_rule_storage.h"
#include "core/rules/rule_storage.h"
#include "core/store/memory_storage.h"
#include "core/store/test_dir.h"
#include "core/testing/environment.h"
#include "core/util/text.h"
#include "runner/plugins.h"
#include "screens/node/rules/rule_export.h"
#include "screens/node/rules/rule_import.h"
#include "screens/node/rules/rule_syntax.h"
#include "screens/node/rules/rule_text_editor.h"
#include "screens/node/rules/rules_page.h"
#include "screens/node/rules/rules_test_fixture.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::rules {
namespace {

using namespace std::chrono_literals;
using ui::Finder;
using appdata::AppData;

// Each row gives a line and the exact spans expected, so a lost or doubled character shows up as
// well as a wrong colour. Blanks at either end and a trailing carriage return must survive inside
// a span. Only the first comma separates type from value: in "DOMAIN,a.com,x" the value is
// "a.com,x". A header needs the space after "#", and a line with no type before its comma stays
// plain.
TEST(RuleSyntaxTest, LinesToSpansThatJoinToTheText) {
  const auto& c = shell::kRuleSyntaxLight;
  struct Part {
    std::string text;
    // An empty weight means that the span must carry none of its own, which is a different result
    // from an explicit normal weight.
    std::optional<ui::Color> color;
    std::optional<int> weight;
  };
  struct Case {
    std::string line;
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {"# ── 规则集: 流媒体 ──", {{"# ── 规则集: 流媒体 ──", c.header, 600}}},
      {"  # ── 规则 ──", {{"  # ── 规则 ──", c.header, 600}}},
      {"#── 无空格", {{"#── 无空格", c.comment, {}}}},
      {"  # action:   DIRECT  ", {{"  # action:   ", c.comment, {}}, {"DIRECT  ", c.actionValue, 600}}},
      {"# action:", {{"# action:", c.comment, {}}}},
      {"# enabled:  false ", {{"# enabled:", c.comment, {}}, {"  false ", c.enabledFalse, {}}}},
      {"# enabled: true", {{"# enabled:", c.comment, {}}, {" true", c.enabledValue, {}}}},
      {"DOMAIN,a.com,x", {{"DOMAIN", c.type, {}}, {",", c.plain, {}}, {"a.com,x", c.value, {}}}},
      {"DOMAIN,x.com\r", {{"DOMAIN", c.type, {}}, {",", c.plain, {}}, {"x.com\r", c.value, {}}}},
      {",a.com", {{",a.com", c.plain, {}}}},
      {"plain", {{"plain", c.plain, {}}}},
      {"😀,值", {{"😀", c.type, {}}, {",", c.plain, {}}, {"值", c.value, {}}}},
  };
  for (const auto& k : cases) {
    const auto spans = ruleLineSpans(k.line, false);
    // Stops the test on a different number of spans, since the loop below indexes both lists with
    // the same i.
    ASSERT_EQ(spans.size(), k.parts.size()) << k.line;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].text, k.parts[i].text) << k.line;
      EXPECT_EQ(spans[i].color, k.parts[i].color) << k.line << " #" << i;
      EXPECT_EQ(spans[i].weight, k.parts[i].weight) << k.line << " #" << i;
    }
  }
  EXPECT_TRUE(ruleLineSpans("", false).empty());
  EXPECT_EQ(ruleLineSpans("# x", true)[0].color, shell::kRuleSyntaxDark.comment);
  // The dark look colours plain text too: the page's default would be dark on dark.
  EXPECT_EQ(ruleLineSpans("a,b", true)[1].color, shell::kRuleSyntaxDark.plain);
}

class RulesTextAndImportTest : public RulesScreenTest {
 protected:
  // The base fixture is set up first; the rules page is then registered under the route that these
  // tests mount.
  void SetUp() override {
    RulesScreenTest::SetUp();
    d.nav().define("/node/rules", NodeRulesPage::make);
  }
  // Opens the rules page and picks the file for a local import. The file is
  // read on real I/O: run it until the append-or-replace sheet or a toast comes.
  void importLocalFile(const std::string& path) {
    d.mount("/node/rules");
    // The answer is queued before the taps, so it is ready when the import asks for a file.
    h.answerFileDialog(path);
    d.tap(Finder::tooltip("导入规则"));
    d.tap(Finder::key("import_local"));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The loop ends on the sheet, on any toast or after 30 seconds of real time. A toast left from
    // earlier would end it at once, so a test that has already caused toasts must clear them
    // before calling this.
    while (!d.exists(Finder::key("import_replace")) && toasts().empty() && std::chrono::steady_clock::now() < deadline) {
      // An I/O context that has run out of work stays stopped until it is restarted, and would
      // then run nothing in the later rounds. The 20 ms bound lets the page be pumped while the
      // read is still pending.
      d.io().restart();
      d.io().run_one_for(20ms);
      d.pump();
    }
  }
};

// Walks one editor through its ways out: unchanged text, text with an error, and text with a
// warning. The route result shows which of them closed the page and whether a list came with it.
TEST_F(RulesTextAndImportTest, TextEditorChecksBeforeItHandsBackTheList) {
  const Json rules = Json::parse(R"([{"id":"a","type":"RULE_SET","value":"集","action":"DIRECT","enabled":true,"order":0,
      "children":[{"id":"c","type":"PROCESS_NAME","value":"chrome.exe","order":0}]}])");
  ui::RouteResult closed = d.nav().push(RulesTextEditorPage::make(rules));
  d.pump();
  // The editor's own process rule is no error.
  const std::string initial = d.find(Finder::key("rules_text")).prop<std::string>("text", "");
  EXPECT_NE(initial.find("PROCESS-NAME,chrome.exe"), std::string::npos);
  // Unchanged: back leaves at once with nothing.
  d.type(Finder::key("rules_text"), initial + "x");
  // The second edit restores the first text exactly, so the page counts as unchanged although it
  // was edited twice.
  d.type(Finder::key("rules_text"), initial);
  d.back();
  ASSERT_TRUE(closed.done());
  // Done but without a value: the opener can tell that nothing was saved.
  EXPECT_FALSE(closed.value());

  closed = d.nav().push(RulesTextEditorPage::make(rules));
  d.pump();
  // The first rule stands above any block header, which is the one error expected; the rule below
  // the header is fine. Saving from the exit question must run into the same check as the save
  // button.
  d.type(Finder::key("rules_text"), "DOMAIN,out.com\n# ── 规则 ──\nDOMAIN,a.com\n");
  d.back();
  EXPECT_TRUE(d.exists(Finder::text("有未保存的修改")));
  d.tap(Finder::text("保存并返回"));
  EXPECT_TRUE(d.exists(Finder::text("规则校验失败")));
  EXPECT_TRUE(d.exists(Finder::text("发现 1 个错误，请修正后再保存")));
  d.tap(Finder::text("返回修改"));
  // Going back to the text removes the dialog alone, so the route has no result yet and the same
  // editor takes the next input.
  EXPECT_FALSE(closed.done());
  // Warnings only: asked first, then handed back converted.
  d.type(Finder::key("rules_text"), "# ── 规则 ──\n# ── 规则 ──\nDOMAIN,a.com\n");
  d.tap(Finder::tooltip("保存"));
  EXPECT_TRUE(d.exists(Finder::text("发现 1 个警告")));
  d.tap(Finder::text("仍然保存"));
  ASSERT_TRUE(closed.done());
  ASSERT_TRUE(closed.value());
  EXPECT_EQ((*closed.value())[0]["value"], "a.com");
}

TEST_F(RulesTextAndImportTest, TextEditorCopyCountsTheRulesNotCommentsOrBlankLines) {
  // The clipboard plugin is given a successful reply, because the toast under test is the one for
  // a copy that worked.
  h.runner().reply(runner::kClipboardPlugin, "setData", true);
  d.nav().push(RulesTextEditorPage::make(Json::array()));
  d.pump();
  d.type(Finder::key("rules_text"), "# ── 规则 ──\nDOMAIN,a.com\n\n  \nDOMAIN-SUFFIX,b.com\n  #x\nIP-CIDR,1.2.3.0/24\n");
  clearToasts();
  d.tap(Finder::tooltip("复制全部内容"));
  // Three of the seven lines count: DOMAIN, DOMAIN-SUFFIX and IP-CIDR. The header, the indented
  // comment, the empty line and the line of two spaces do not.
  EXPECT_EQ(toasts(), std::vector<std::string>{"已复制 3 条规则"});
  // Just the final newline is trimmed. The lines that the count skips are still on the clipboard.
  EXPECT_EQ(h.runner().callsOf("setData").back().argument.value("text", ""),
            "# ── 规则 ──\nDOMAIN,a.com\n\n  \nDOMAIN-SUFFIX,b.com\n  #x\nIP-CIDR,1.2.3.0/24");
  // Blanks and a newline trim down to nothing, so the user is told that there is nothing to copy.
  d.type(Finder::key("rules_text"), " \n ");
  d.tap(Finder::tooltip("复制全部内容"));
  EXPECT_EQ(toasts().back(), "当前没有内容可复制");
}

TEST_F(RulesTextAndImportTest, TextEditorSaveStoresAndRestartsAfterTheRulesPage) {
  seed(Json::parse(R"([{"id":"a","type":"DOMAIN","value":"a.com","enabled":true,"order":0}])"));
  // Seeding comes first and the counter is cleared after it, so the one restart expected below can
  // come from the save alone.
  clearRestarts();
  AppData::setConnectionState(appdata::ProxyConnectionState::connected);
  d.mount("/node/rules");
  d.tap(Finder::key("rules_text_editor"));
  // Saving the unchanged text still gives new ids, so the list differs.
  d.tap(Finder::tooltip("保存"));
  // Time is moved on by 650 ms before the restarts are counted, as the restart need not have
  // happened by the time the tap returns.
  d.advance(650ms);
  EXPECT_EQ(restarts(), 1);
  const Json stored = Json::parse(store->values["customRoutingRules"]);
  EXPECT_NE(stored[0]["id"], "a");
  EXPECT_EQ(stored[0]["value"], "a.com");
  // The connection state is static and outlives this test, so it is put back for the tests that
  // follow.
  AppData::setConnectionState(appdata::ProxyConnectionState::disconnected);
}

// Export writes the rules into the documents folder (made when a fresh
// profile has none yet); a local import of that file that replaces the list
// brings them back as they were, and restarts a running connection once.
TEST_F(RulesTextAndImportTest, ExportAndLocalReimportGiveTheRulesBack) {
  core::testing::TestDir dir;
  // Points the documents folder into the test's own directory. The "Documents" folder is not
  // created here, so the export has to make it.
  core::testing::setEnvironment("ZVK_DOCUMENTS_DIR", dir.file("Documents"));
  // The rules hold what a text format could easily lose: quotes, a character outside the basic
  // plane, an IPv6 range, a disabled rule and children inside a set.
  const Json original = Json::parse(R"([
    {"id":"s","type":"RULE_SET","value":"集 \"引号\" 😀","action":"REJECT","enabled":true,"order":0,
     "children":[{"id":"c1","type":"DOMAIN_SUFFIX","value":"ads.example"},{"id":"c2","type":"PROCESS_NAME","value":"game.exe"}]},
    {"id":"d","type":"IP_CIDR","value":"2001:db8::/32","action":"DIRECT","enabled":false,"order":1}])");
  seed(original);
  d.mount("/node/rules");
  d.tap(Finder::tooltip("导出规则到本地"));
  d.tap(Finder::key("export_save"));
  std::string path;
  // The file name contains the time, so the test finds the file by listing the folder, which holds
  // just the export.
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("Documents"))) path = entry.path().string();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(toasts().back(), "已保存到 " + path);

  // The stored list is replaced with an unrelated rule first. Without this the final comparison
  // would pass even if the import did nothing.
  seed(Json::parse(R"([{"id":"x","type":"DOMAIN","value":"x.com","action":"DIRECT","enabled":true,"order":0}])"));
  clearRestarts();
  h.setConnection(appdata::ProxyConnectionState::connected);
  d.back();
  d.mount("/node/rules");
  h.answerFileDialog(path);
  d.tap(Finder::tooltip("导入规则"));
  d.tap(Finder::key("import_local"));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!d.exists(Finder::key("import_replace")) && std::chrono::steady_clock::now() < deadline) {
    d.io().restart();
    d.io().run_one_for(20ms);
    d.pump();
  }
  d.tap(Finder::key("import_replace"));
  EXPECT_EQ(toasts().back(), "已导入 2 条规则");
  d.advance(650ms);
  EXPECT_EQ(restarts(), 1);
  // Reduces a list to the parts that must survive the round trip. Ids and order numbers are left
  // out, as ids are made anew when text becomes rules. Children are compared by type and value,
  // and a missing enabled flag reads as false on both sides.
  const auto essentials = [](const Json& rules) {
    Json out = Json::array();
    for (const auto& r : rules) {
      Json children = Json::array();
      for (const auto& c : r.value("children", Json::array())) children.push_back({c["type"], c["value"]});
      out.push_back({r["type"], r["value"], r["action"], r.value("enabled", false), children});
    }
    return out;
  };
  EXPECT_EQ(essentials(stored()), essentials(original));
  core::testing::unsetEnvironment("ZVK_DOCUMENTS_DIR");
}

// Hostile local files end in one toast and leave the stored list as it was;
// ill-formed UTF-8 is cleaned and saved.
TEST_F(RulesTextAndImportTest, HostileLocalFilesAreBoundedOrCleaned) {
  core::testing::TestDir dir;
  // Each line gets its own host name, so the number of rules asked for does not depend on how
  // equal lines are treated.
  const auto plainLines = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "DOMAIN,h" + std::to_string(i) + ".example,DIRECT\n";
    return text;
  };
  struct Case {
    const char* what;
    std::string content;
    std::uint64_t sparseBytes;  // a file of this length with nothing written, in place of content
    Json seeded;
    // Also says how far the import gets: with no button the refusal comes before the sheet,
    // otherwise after the user's choice.
    const char* choice;  // the sheet's button, or none when no sheet may come
    std::string toast;
    std::size_t storedAfter;
  };
  const Json one = Json::parse(R"([{"id":"x","type":"DOMAIN","value":"x.com","order":0}])");
  const Case cases[] = {
      {"longer than 16 MB", "", kRuleDownloadMaxBytes + 1, one, nullptr, "导入失败: 规则文件超过 16 MB", 1},
      {"more lines than the list may hold", plainLines(kLocalImportMaxRules + 1), 0, one, nullptr,
       "导入失败: 导入后将有 5001 条规则，最多 5000 条", 1},
      {"an append past the bound", plainLines(kLocalImportMaxRules), 0, one, "import_append",
       "导入失败: 导入后将有 5001 条规则，最多 5000 条", 1},
      {"a surrogate and an overlong form", "DOMAIN,a\xED\xA0\x80.com\nDOMAIN,b\xC0\xAF.com\n", 0, one,
       "import_append", "已导入 2 条规则", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seed(c.seeded);
    const std::string path = dir.file("rules.txt");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    // Growing the file by its length avoids writing 16 MB of content. It must exist already, which
    // is why the empty content is written above.
    if (c.sparseBytes > 0) std::filesystem::resize_file(path, c.sparseBytes);
    clearToasts();
    importLocalFile(path);
    if (c.choice != nullptr) d.tap(Finder::key(c.choice));
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), c.toast);
    EXPECT_EQ(stored().size(), c.storedAfter);
    // Checks the stored string itself and not the parsed list, as ill-formed bytes must not reach
    // the storage in any case.
    EXPECT_TRUE(core::text::isValidUtf8(store->values.at("customRoutingRules")));
    d.back();
  }
}

// A file gone by the time it is read: the user reads why in Chinese, the list stays.
TEST_F(RulesTextAndImportTest, AMissingLocalFileIsSaidPlainly) {
  core::testing::TestDir dir;
  seed(Json::parse(R"([{"id":"x","type":"DOMAIN","value":"x.com","order":0}])"));
  importLocalFile(dir.file("gone.txt"));
  EXPECT_EQ(toasts(), std::vector<std::string>{"导入失败: 文件不存在"});
  EXPECT_EQ(stored().size(), 1u);
}

// A local file goes through the text editor's checks: the lines it would
// refuse are listed with its reasons and left out, the rest still import.
TEST_F(RulesTextAndImportTest, LocalImportRefusesWhatTheEditorRefuses) {
  core::testing::TestDir dir;
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> refused;  // as listed on the sheet; none when no sheet may come
    std::vector<std::string> storedValues;
    std::string toast;
  };
  const Case cases[] = {
      {"a block with a tab and a bad prefix", "# ── 规则 ──\n# action: DIRECT\nDOMAIN,a\tb.com\nDOMAIN,ok.com\nIP-CIDR,10.0.0.0/33\n",
       {"✖ 第3行: 域名不能包含空格", "✖ 第5行: CIDR 前缀长度应为 0-32"}, {"x.com", "ok.com"}, "已导入 1 条规则"},
      {"plain lines with a vertical tab and an unknown country", "DOMAIN,a\vb.com\nDOMAIN-SUFFIX,ok.com\n\nGEOIP,zz\n",
       {"✖ 第1行: 域名不能包含空格", "✖ 第4行: " + *core::CoreRuleStorage::validateValue("GEOIP", "zz")}, {"x.com", "ok.com"},
       "已导入 1 条规则"},
      {"nothing valid left", "DOMAIN,a b.com\nIP-CIDR,10.0.0.256/32\n", {}, {"x.com"},
       "导入失败: 第1行: 域名不能包含空格（另有 1 行无效）"},
      {"a clean file lists nothing", "DOMAIN,ok.com\n", {}, {"x.com", "ok.com"}, "已导入 1 条规则"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seed(Json::parse(R"([{"id":"x","type":"DOMAIN","value":"x.com","order":0}])"));
    const std::string path = dir.file("rules.txt");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    clearToasts();
    importLocalFile(path);
    // Skipped when nothing valid was left. A sheet that wrongly failed to appear would still be
    // caught, since the toast and stored values below would differ.
    if (d.exists(Finder::key("import_append"))) {
      EXPECT_EQ(d.exists(Finder::key("import_refused")), !c.refused.empty());
      for (const auto& line : c.refused) EXPECT_TRUE(d.exists(Finder::text(line))) << line;
      d.tap(Finder::key("import_append"));
    }
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), c.toast);
    std::vector<std::string> values;
    for (const auto& r : stored()) values.push_back(r["value"].get<std::string>());
    // The old rule comes first and the imported ones follow it, so this checks the order of
    // appending as well as what was left out.
    EXPECT_EQ(values, c.storedValues);
    d.back();
  }
}

TEST(RuleImportTest, PresetsAndLinks) {
  // Six entries go in and four come out: the one with an empty name and the bare number are
  // dropped, and the others keep their order. A missing action becomes PROXY_DEFAULT. The group
  // follows from the action unless the entry names one, which is then kept as spelled.
  const Json links{{"rule_presets", Json::array({Json{{"name", "广告"}, {"url", "/r/ads.txt"}, {"action", "REJECT"}},
                                                 Json{{"name", "国内"}, {"url", "https://x/cn.txt"}, {"action", "DIRECT"}},
                                                 Json{{"name", "流媒体"}, {"url", "https://x/m.txt"}},
                                                 Json{{"name", "大写"}, {"url", "https://x/p.txt"}, {"group", "Proxy"}},
                                                 Json{{"name", ""}, {"url", "https://x/none.txt"}}, 42})}};
  const Json entries = presetEntries(links);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(presetGroup(entries[0]), "reject");
  EXPECT_EQ(presetGroup(entries[1]), "direct");
  EXPECT_EQ(entries[2]["action"], "PROXY_DEFAULT");
  EXPECT_EQ(presetGroup(entries[2]), "proxy");
  EXPECT_EQ(presetGroup(entries[3]), "Proxy");
  // A value of the wrong type gives an empty list instead of throwing.
  EXPECT_TRUE(presetEntries(Json{{"rule_presets", "not a list"}}).empty());

  struct Case {
    const char* link;
    bool valid;
  };
  // A link without a scheme is accepted, but one whose host has no dot is not, and neither is any
  // scheme other than http or https.
  const Case cases[] = {{"example.com/rules.txt", true}, {"http://a.example/x", true}, {"https://nodot/x", false},
                        {"ftp://a.example/x", false},    {"javascript:alert(1)", false}, {"  ", false},
                        {"file:///etc/passwd", false}};
  for (const auto& c : cases) EXPECT_EQ(isValidImportLink(c.link), c.valid) << c.link;

  // A file the export wrote comes back with its actions; plain lines become disabled rules.
  const Json exported = parseLocalRules("# ── 规则 ──\n# action: REJECT\n# enabled: true\nDOMAIN,a.com\n").rules;
  EXPECT_EQ(exported[0]["action"], "REJECT");
  EXPECT_EQ(exported[0]["enabled"], true);
  const Json plain = parseLocalRules("DOMAIN,a.com\nGEOIP,CN\n").rules;
  ASSERT_EQ(plain.size(), 2u);
  // The keys must be absent, not merely false or empty: the plain format says nothing about
  // either.
  EXPECT_FALSE(plain[0].contains("enabled"));
  EXPECT_FALSE(plain[0].contains("action"));
  // A YAML list is neither format.
  EXPECT_TRUE(parseLocalRules("payload:\n  - DOMAIN,a.com\n").rules.empty());
}

TEST_F(RulesTextAndImportTest, HostilePresetsEndInOneToastAndNoRequest) {
  seed(Json::parse(R"([{"id":"a","type":"DOMAIN","value":"a.com","enabled":true,"order":0}])"));
  // The raw stored string is kept, so even a rewrite of the same rules in another form would be
  // noticed.
  const std::string before = store->values["customRoutingRules"];
  struct Case {
    const char* url;
    const char* toast;
  };
  const Case cases[] = {
      {"file:///etc/passwd", "导入失败: 仅支持 http / https 链接"},
      {"ftp://example.com/r.txt", "导入失败: 仅支持 http / https 链接"},
      {"javascript:alert(1)", "导入失败: 仅支持 http / https 链接"},
      {"r/relative.txt", "导入失败: 仅支持 http / https 链接"},  // no base address
  };
  for (const auto& c : cases) {
    // The presets are read from static link data, so they are set before the page is mounted and
    // the page is left at the end of each pass.
    AppData::pageLinkData = Json{{"rule_presets", Json::array({Json{{"name", "坏"}, {"url", c.url}}})}};
    d.mount("/node/rules");
    clearToasts();
    d.tap(Finder::tooltip("导入规则"));
    EXPECT_TRUE(d.exists(Finder::text("选择预设模板或输入第三方规则链接")));
    d.tap(Finder::key("preset_坏"));
    EXPECT_EQ(toasts(), std::vector<std::string>{c.toast}) << c.url;
    EXPECT_EQ(store->values["customRoutingRules"], before) << c.url;
    d.back();
  }
  // No presets: the subtitle for links only; a typed link without a dot in its host cannot be imported.
  AppData::pageLinkData = Json::object();
  d.mount("/node/rules");
  d.tap(Finder::tooltip("导入规则"));
  EXPECT_TRUE(d.exists(Finder::text("输入第三方规则链接导入")));
  d.tap(Finder::key("import_link_open"));
  d.type(Finder::key("import_link"), "nodot/rules");
  EXPECT_EQ(d.find(Finder::key("import_link_hint")).prop<std::string>("text", ""), "请输入有效的 http / https 链接");
}

// Sets TZ for one test and puts back what it was.
struct ScopedTimeZone {
  std::optional<std::string> before;
  explicit ScopedTimeZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) before = tz;
    core::testing::useTimeZone(zone);
  }
  ~ScopedTimeZone() { core::testing::useTimeZone(before.value_or("")); }
};

TEST(RuleExportTest, FileNameAndGuideAddress) {
  // The file name shows local time, so the zone is fixed to make the expected hour the same on any
  // machine.
  ScopedTimeZone utc("UTC");
  core::VirtualClock clock;
  // Declared after the clock it installs, so it is destroyed first and the clock is still alive at
  // that point.
  core::ScopedClock scoped(clock);
  // The virtual clock starts at midnight on 2026-01-01, so moving it by 9 h 7 min 30 s gives
  // 09-07-30 in the name, with each part padded to two digits.
  clock.shiftWall(std::chrono::hours(9) + std::chrono::minutes(7) + std::chrono::seconds(30));
  EXPECT_EQ(exportFileName(), "custom_rules_2026-01-01-09-07-30.txt");

  struct Case {
    Json links;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {Json::object(), std::nullopt},
      {Json{{"base_url", "https://svc.example/"}}, "https://svc.example/p/docs/custom-rules"},
      {Json{{"docs", Json{{"custom_rules", " https://docs.example/rules "}}}}, "https://docs.example/rules"},
      {Json{{"docs", Json{{"custom_rules", "ftp://docs.example/rules"}}}, {"base_url", "https://svc.example/"}},
       std::nullopt},
      {Json{{"docs", Json{{"custom_rules", "javascript:alert(1)"}}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    AppData::pageLinkData = c.links;
    EXPECT_EQ(resolveRulesGuideUrl(), c.url) << c.links.dump();
  }
  // The link data is static, so it is emptied again for whatever test runs next.
  AppData::pageLinkData = Json::object();
}

}  // namespace
}  // namespace zvk::screens::rules
