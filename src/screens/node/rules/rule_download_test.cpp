// Rule lists downloaded from the stand-in service over loopback: what each
// kind of file leaves in the store and the one toast that ends each import.
#include <gtest/gtest.h>

#include <chrono>

#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "core/rules/rule_storage.h"
#include "core/store/memory_storage.h"
#include "screens/node/rules/rule_import.h"
#include "screens/node/rules/rules_page.h"
#include "screens/testing/screen_harness.h"
#include "ui/headless/headless_driver.h"

namespace zvk::screens::rules {
namespace {

using namespace std::chrono_literals;
using ui::Finder;

class RuleDownloadTest : public api::test_support::StandinServiceTest {
 protected:
  void TearDown() override {
    core::RuleStorage::bind({}, {});
    appdata::AppData::pageLinkData = Json::object();
  }

  // Opens the import sheet on a fresh screen with one preset and presses it.
  void importPreset(testing::ScreenHarness& h, const std::string& url) {
    h.fresh();
    forgetRecentImportsForTests();  // the recent-import window
    store = std::make_shared<core::MemoryStorage>();
    store->persistent = true;
    store->values["customRoutingRules"] = kSeed.dump();
    core::RuleStorage::bind([this]() -> core::StorageInterface* { return store.get(); },
                            []() -> const Json& { return appdata::AppData::nodeGroupList; });
    appdata::AppData::pageLinkData =
        Json{{"base_url", service_->plainRoot()},
             {"rule_presets", Json::array({Json{{"name", "列表"}, {"url", url}, {"action", "DIRECT"}}})}};
    h.open("/node/rules");
    h.d().tap(Finder::tooltip("导入规则"));
    h.d().tap(Finder::key("preset_列表"));
  }

  // Runs the loop on real I/O only: virtual time, and with it every time-out, stands still.
  static bool waitForToasts(testing::ScreenHarness& h, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (h.toasts().size() < count && std::chrono::steady_clock::now() < deadline) {
      h.d().io().restart();
      h.d().io().run_one_for(20ms);
      h.d().pump();
    }
    return h.toasts().size() >= count;
  }

  Json stored() const { return Json::parse(store->values.at("customRoutingRules")); }

  static inline const Json kSeed = Json::parse(R"([{"id":"a","type":"DOMAIN","value":"a.com","enabled":true,"order":0}])");
  std::shared_ptr<core::MemoryStorage> store;
};

TEST_F(RuleDownloadTest, EachFileEndsInOneToast) {
  struct Case {
    std::string url;
    std::string toast;      // the last toast, or its start when `prefix`
    bool prefix = false;
    std::size_t children = 0;  // 0: the stored rules stay as they were
  };
  const std::vector<Case> cases = {
      {"/rules/ads.txt", "已导入规则「列表」(4 条子规则，默认关闭)", false, 4},
      {service_->tlsRoot() + "/rules/direct.txt", "已导入规则「列表」(5 条子规则，默认关闭)", false, 5},
      {"/rules/dev.txt", "已导入规则「列表」(2 条子规则，默认关闭)", false, 2},  // a list keeps names and addresses only
      {"/rules/gbk.txt", "已导入规则「列表」(3 条子规则，默认关闭)", false, 3},
      {"/rules/missing.txt", "导入失败: ", true},
      {"/rules/oversize.txt", "导入失败: 规则文件超过 16 MB"},
      {"/rules/clash.yaml", "规则文件解析为空，请检查文件格式"},
  };
  testing::ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    importPreset(h, c.url);
    ASSERT_TRUE(waitForToasts(h, 2));
    EXPECT_EQ(h.toasts().front(), "正在下载规则「列表」...");
    EXPECT_EQ(h.toasts().size(), 2u);
    if (c.prefix) EXPECT_TRUE(h.toasts().back().starts_with(c.toast)) << h.toasts().back();
    else EXPECT_EQ(h.toasts().back(), c.toast);
    const Json rules = stored();
    if (c.children == 0) {
      EXPECT_EQ(rules, kSeed);
      continue;
    }
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[1]["type"], "RULE_SET");
    EXPECT_EQ(rules[1]["enabled"], false);
    EXPECT_EQ(rules[1]["children"].size(), c.children);
  }
  // Bytes that are not UTF-8 arrive as replacement characters, not as a refusal.
  importPreset(h, "/rules/gbk.txt");
  ASSERT_TRUE(waitForToasts(h, 2));
  EXPECT_NE(stored()[1]["children"].dump(false).find("\xEF\xBF\xBD"), std::string::npos);
}

// The same list again within 60 s is refused without a request; after that it comes again.
TEST_F(RuleDownloadTest, TheSameListWithinAMinuteIsNotFetchedTwice) {
  testing::ScreenHarness h;
  importPreset(h, "/rules/ads.txt");
  ASSERT_TRUE(waitForToasts(h, 2));
  const auto again = [&] {
    h.d().tap(Finder::tooltip("导入规则"));
    h.d().tap(Finder::key("preset_列表"));
  };
  h.d().advance(59s);
  again();
  EXPECT_EQ(h.toasts().back(), "此规则集刚刚已经导入过");
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(service_->countReceived("/rules/ads.txt"), 1u);
  h.d().advance(1s);
  again();
  ASSERT_TRUE(waitForToasts(h, 5));
  EXPECT_EQ(h.toasts().back(), "已导入规则「列表」(4 条子规则，默认关闭)");
  EXPECT_EQ(stored().size(), 3u);
}

TEST_F(RuleDownloadTest, AFiveMegabyteListAndOneThatNeverComes) {
  testing::ScreenHarness h;
  importPreset(h, "/rules/large.txt");
  ASSERT_TRUE(waitForToasts(h, 2));
  EXPECT_TRUE(h.toasts().back().starts_with("已导入规则「列表」(")) << h.toasts().back();
  EXPECT_GT(stored()[1]["children"].size(), 100'000u);

  // The service answers after 20 s: the receive time-out of 15 s ends it.
  importPreset(h, "/rules/slow.txt");
  ASSERT_TRUE(waitForToasts(h, 1));
  for (int i = 0; i < 50 && service_->countReceived("/rules/slow.txt") == 0; ++i) {
    h.d().io().restart();
    h.d().io().run_one_for(20ms);
  }
  h.d().advance(15s);
  ASSERT_TRUE(waitForToasts(h, 2));
  EXPECT_TRUE(h.toasts().back().starts_with("导入失败: ")) << h.toasts().back();
  EXPECT_EQ(stored(), kSeed);
}

}  // namespace
}  // namespace zvk::screens::rules
