#include "ui/l10n/trans_localizations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ui/headless/headless_driver.h"

namespace zvk::ui {
namespace {

class LocalisationTest : public ::testing::Test {
 protected:
  TransLocalizations load(Locale locale) {
    return d.run(TransLocalizations::load(catalog, std::move(locale)));
  }
  HeadlessDriver d;
  std::shared_ptr<MessageCatalog> catalog = makeMessageCatalog();
};

TEST_F(LocalisationTest, TablesHoldTheirEntries) {
  // The generated tables and the two names screens ask for ("experience", "tapOrClick").
  EXPECT_EQ(zhCnMessages().size(), 22u);
  EXPECT_EQ(enUsMessages().size(), 21u);
  EXPECT_EQ(enUsMessages().count("common.network.exception"), 0u);
  EXPECT_EQ(&findGeneratedMessagesFor("en_US"), &enUsMessages());
  EXPECT_EQ(&findGeneratedMessagesFor("en"), &zhCnMessages());
  EXPECT_EQ(&findGeneratedMessagesFor("fr_FR"), &zhCnMessages());
}

TEST_F(LocalisationTest, LookupsInBothLocales) {
  struct Case {
    std::string name;
    Json args;
    std::string zh;
    std::string en;
  };
  const std::vector<Case> cases = {
      {"homeEmptyApiCode", {503}, "接口请求失败（错误码 503）", "Request failed (error 503)."},
      {"homeEmptyLastUpdated", {"2026-01-01 08:30"}, "上次成功更新时间：2026-01-01 08:30",
       "Last successful update: 2026-01-01 08:30"},
      {"linuxPortBusy", {10793},
       "本机端口 10793 已被占用，自动换端口也未成功。请关闭占用程序或在高级设置更换端口。",
       "Local port 10793 is in use. The automatic retry also failed. Close the other app or change the port in "
       "Advanced Settings."},
      {"homeEmptyLoading", Json::array(), "正在加载数据…", "Loading data…"},
      {"homeEmptyRetry", Json::array(), "重试", "Retry"},
      {"remainingEmailsMessage", {0}, "没有未读邮件", "There are no emails left"},
      {"remainingEmailsMessage", {1}, "有1 封未读邮件", "There is 1 email left"},
      {"remainingEmailsMessage", {5}, "有5 封未读邮件", "There are 5 emails left"},
      // An entry only one table has: the other locale shows the caller's default.
      {"common.network.exception", Json::array(), "网络异常，请稍后重试", "DEFAULT"},
      {"common.brandNameEn", Json::array(), "泽卡罗", "DEFAULT"},
      {"brandNameEn", Json::array(), "DEFAULT", "ZevkaroApp"},
      // Names without an entry anywhere: the default text.
      {"title", Json::array(), "DEFAULT", "DEFAULT"},
  };
  TransLocalizations zh = load({"zh", "CN"});
  EXPECT_EQ(zh.locale(), "zh_CN");
  for (const auto& c : cases) EXPECT_EQ(zh.message(c.name, "DEFAULT", c.args), c.zh) << c.name << c.args;
  TransLocalizations en = load({"en", "US"});
  EXPECT_EQ(en.locale(), "en_US");
  for (const auto& c : cases) EXPECT_EQ(en.message(c.name, "DEFAULT", c.args), c.en) << c.name << c.args;

  EXPECT_EQ(en.homeEmptyApiCode(503), "Request failed (error 503).");
  EXPECT_EQ(en.remainingEmailsMessage(2), "There are 2 emails left");
  // A message asked for in a given locale, whatever the current one.
  EXPECT_EQ(en.message("experience", "立即体验", Json::array(), "zh_CN"), "立即体验");
  EXPECT_EQ(en.message("title", "泽卡罗Zevkaro"), "泽卡罗Zevkaro");
}

TEST_F(LocalisationTest, LocaleNamesResolveToTheTables) {
  // "en" without a country stays "en" and finds the en_US table.
  TransLocalizations en = load({"en", ""});
  EXPECT_EQ(en.locale(), "en");
  EXPECT_EQ(en.message("homeEmptyRetry", "重试"), "Retry");

  EXPECT_FALSE(d.run(initializeMessages(*catalog, "fr_FR")));
  EXPECT_TRUE(d.run(initializeMessages(*catalog, "zh-cn")));
  EXPECT_EQ(canonicalizedLocale("zh-cn"), "zh_CN");
  EXPECT_EQ(canonicalizedLocale("en"), "en");
  EXPECT_EQ(replaceDeprecatedRegionCode("ZR"), "CD");
  EXPECT_EQ(replaceDeprecatedLanguageCode("iw"), "he");

  // A French locale that was never initialised shows the defaults.
  TransLocalizations fr = load({"fr", "FR"});
  EXPECT_EQ(fr.message("homeEmptyRetry", "重试"), "重试");
}

TEST_F(LocalisationTest, DelegateSupportsEnglishAndChineseOnly) {
  TransLocalizationsDelegate delegate(catalog);
  EXPECT_TRUE(delegate.isSupported({"zh", "CN"}));
  EXPECT_TRUE(delegate.isSupported({"en", ""}));
  EXPECT_FALSE(delegate.isSupported({"fr", "FR"}));
  EXPECT_FALSE(delegate.isSupported({"in", "ID"}));  // replaced by "id"
  EXPECT_FALSE(delegate.shouldReload(delegate));
  TransLocalizations zh = d.run(delegate.load({"zh", "CN"}));
  EXPECT_EQ(zh.message("homeEmptyNoNodes", ""), "暂无可用节点");
}

TEST_F(LocalisationTest, ViewsReadTheRuntimesTablesAndDefaultToChinese) {
  EXPECT_EQ(TransLocalizations::of(&d.runtime()).message("homeEmptyLogin", ""), "重新登录");
  d.runtime().setLocalizations(load({"en", "US"}));
  EXPECT_EQ(TransLocalizations::of(&d.runtime()).message("homeEmptyLogin", ""), "Sign in again");
}


// Every message a view asks for by name has an entry in both tables, so no
// locale falls back to the caller's Chinese default. Scans the sources, so a
// new view's name is checked without being listed here.
TEST(LocalisationCoverageTest, EveryMessageAViewAsksForIsInBothTables) {
  namespace fs = std::filesystem;
  std::set<std::string> asked;
  // The names in `message("name"`, a word of its own.
  auto scan = [&asked](const std::string& source) {
    const std::string call = "message(";
    for (auto at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_')) continue;
      auto i = source.find_first_not_of(" \n\t", at + call.size());
      if (i == std::string::npos || source[i] != '"') continue;
      auto end = source.find('"', i + 1);
      if (end != std::string::npos && end > i + 1) asked.insert(source.substr(i + 1, end - i - 1));
    }
  };
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZVK_SOURCE_DIR) / "src")) {
    const auto path = entry.path();
    const auto ext = path.extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    if (path.filename().string().ends_with("_test.cpp")) continue;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    scan(text.str());
  }
  EXPECT_TRUE(asked.count("experience"));  // the scan sees the views
  for (const auto& name : asked) {
    EXPECT_TRUE(zhCnMessages().count(name)) << name << " is missing from zh_CN";
    EXPECT_TRUE(enUsMessages().count(name)) << name << " is missing from en_US";
  }
}

}  // namespace
}  // namespace zvk::ui
