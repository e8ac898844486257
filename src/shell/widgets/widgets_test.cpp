// The shared pieces: tag colours, the gradient button's states, flags from node
// data (hostile codes included), the information box, the dialogs.
#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "shell/shell_services.h"
#include "shell/widgets/css.h"
#include "shell/widgets/home_empty_notice.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/static_widget.h"
#include "ui/headless/headless_driver.h"

namespace zvk::shell {
namespace {

using ui::Finder;

// The "abc" row pins the palette's order and length as well as the hash: its index 5 comes from a
// remainder by 11, so adding or moving a palette entry changes the expected colour.
TEST(ColorCss, KeywordsIgnoreCaseAndOtherTextsHashIntoThePalette) {
  const std::vector<std::pair<std::string, ui::Color>> cases{
      {"Netflix", 0xFFE55F62}, {"推荐", 0xFF15C073}, {"IPLC", 0xFFEB7AFF}, {"流媒体", 0xFFE382A3},
      // md5("abc") = 900150983c...: characters 2..7 are 015098 = 86168, 86168 mod 11 = 5.
      {"abc", 0xFFF79900},
  };
  for (const auto& [text, color] : cases) EXPECT_EQ(ColorCss::getHashedColorByText(text), color) << text;
}

// The three buttons share one flag, so their order counts: the loading button must leave it false
// before the live one sets it.
TEST(StaticWidget, GradientButtonStates) {
  bool pressed = false;
  auto onPress = [&] { pressed = true; };
  // It has a handler on purpose. That fire() returns false shows loading drops the handler, not
  // that none was given.
  const auto loading = StaticWidget::gradientCupertinoButton("确定", {.isLoading = true, .onPressed = onPress});
  EXPECT_TRUE(loading.prop("loading", false));
  EXPECT_FALSE(loading.has("disabled"));  // full opacity
  EXPECT_FALSE(loading.fire(ui::event::tap));
  EXPECT_FALSE(pressed);

  // Neither a handler nor loading: this is the combination that counts as disabled and is dimmed
  // to 0.6.
  const auto disabled = StaticWidget::gradientCupertinoButton("确定");
  EXPECT_TRUE(disabled.prop("disabled", false));
  EXPECT_DOUBLE_EQ(disabled.prop("disabledOpacity", 0.0), 0.6);

  const auto live = StaticWidget::gradientCupertinoButton("确定", {.onPressed = onPress});
  EXPECT_TRUE(live.fire(ui::event::tap));
  EXPECT_TRUE(pressed);
  // No style and no look were given, so this also pins the defaults: the ORANGE gradient in its
  // light variant.
  EXPECT_EQ(live.props()["gradient"]["from"], ui::colorText(0xFFFFDA23));
}

// An unknown style name falls back to ORANGE instead of failing. The dark flag changes both
// gradient and border colours, and a style without an outline leaves border unset.
TEST(StaticWidget, GradientStylesByKeywordAndLook) {
  EXPECT_EQ(gradientStyle("unknown", false).from, gradientStyle("ORANGE", false).from);
  EXPECT_EQ(gradientStyle("ORANGE", true).from, 0xFFC8A81E);
  EXPECT_EQ(gradientStyle("WHITE_OUTLINE", false).border, std::optional<ui::Color>(0xFFA6A6A6));
  EXPECT_EQ(gradientStyle("WHITE_OUTLINE", true).border, std::optional<ui::Color>(0xFF5D6576));
  EXPECT_FALSE(gradientStyle("GREEN", true).border);
}

// Flattens an image's "src" list into asset paths and URLs in their order, so that a comparison
// checks the fallback order as well as the contents. No element gives an empty list.
std::vector<std::string> sources(const std::optional<ui::Element>& e) {
  std::vector<std::string> out;
  if (!e) return out;
  for (const auto& s : e->props()["src"]) out.push_back(s.contains("asset") ? s["asset"].get<std::string>() : s["url"].get<std::string>());
  return out;
}

// In the second case the upper-case "US" of the URL must become "us.png", placed ahead of the URL
// itself. In the last one no usable code comes out of "..%2f", so the URL stays the first source
// and no asset path is made from it.
TEST(StaticWidget, FlagIconFromNodeData) {
  const std::vector<std::pair<Json, std::vector<std::string>>> cases{
      {Json{{"image_url", "jp"}}, {"assets/images/flags/jp.png", "assets/images/flags/default.png"}},
      {Json{{"image_url", "https://cdn.example/flags/US.png"}},
       {"assets/images/flags/us.png", "https://cdn.example/flags/US.png", "assets/images/flags/default.png"}},
      // A code that would name another path is never put into one.
      {Json{{"image_url", "../../x"}}, {"assets/images/flags/default.png"}},
      {Json{{"image_url", "https://cdn.example/a/..%2f.png"}},
       {"https://cdn.example/a/..%2f.png", "assets/images/flags/default.png"}},
  };
  for (const auto& [node, expected] : cases) {
    EXPECT_EQ(sources(StaticWidget::getNodeFlagIcon(&node)), expected) << node.dump();
  }
  // These give no element at all, unlike a refused code, which still draws the default flag. The
  // array checks that data of the wrong shape is turned down before any lookup.
  for (Json node : {Json::object(), Json{{"image_url", 7}}, Json{{"image_url", ""}}, Json::array()}) {
    EXPECT_FALSE(StaticWidget::getNodeFlagIcon(&node)) << node.dump();
  }
  EXPECT_FALSE(StaticWidget::getNodeFlagIcon(nullptr));
}

TEST(StaticWidget, InformationBoxDrawsNothingForNoText) {
  // The fallback "x" makes the check strict: were the "text" property absent, "x" would come back
  // and the comparison with "" would fail.
  EXPECT_EQ(StaticWidget::informationTextBox("").prop("text", std::string("x")), "");
  EXPECT_EQ(StaticWidget::informationTextBox("提示").kind(), ui::Kind::Container);
}

// The number is the row's place and the flag marks the last row. Place 0 rounds the top by 12 and
// the last row rounds the bottom by 12, so {0, true}, a lone row, gets both, while {3, false} in
// the middle gets none.
TEST(RadiusCss, CardRowCornersByPlace) {
  EXPECT_EQ(RadiusCss::listItemByState({0, true}).bottomLeft, 12);
  EXPECT_EQ(RadiusCss::listItemByState({0, false}).bottomLeft, 0);
  EXPECT_EQ(RadiusCss::listItemByState({0, false}).topLeft, 12);
  EXPECT_EQ(RadiusCss::listItemByState({3, true}).bottomRight, 12);
  EXPECT_TRUE(RadiusCss::listItemByState({3, false}).empty());
}

// The page mounted first accounts for the depth of 1, so a depth of 1 later on means that the
// dialog or sheet has left the navigator.
TEST(NoticeDialog, ShowsDismissesAndItsButtonsClose) {
  ui::HeadlessDriver d;
  d.mount(ui::BuilderPage::make([](const ui::BuilderContext&) { return ui::text("底页"); }));
  int yes = 0;
  NoticeDialogOptions o;
  o.dialogType = DialogType::warning;
  o.body = StaticDialog::titleAndBody("连接不成功", "流量已耗尽");
  o.btnOk = StaticDialog::yesNoButtonRaw("去购买", &d.nav(), [&] { yes++; }, "取消");
  NoticeDialog dialog(d.runtime(), std::move(o));
  dialog.show();
  d.pump();
  EXPECT_TRUE(dialog.shown());
  EXPECT_TRUE(d.exists(Finder::text("流量已耗尽")));
  // One tap must do two things: run the callback once and close the dialog, with no dismiss() from
  // the test.
  d.tap(Finder::text("去购买"));
  EXPECT_EQ(yes, 1);
  EXPECT_FALSE(dialog.shown());
  dialog.dismiss();  // already gone: nothing happens
  EXPECT_EQ(d.nav().depth(), 1u);

  // The same dialog is shown again, so the first show must not have used up its options. This time
  // dismiss() closes it instead of a button.
  dialog.show();
  d.pump();
  dialog.dismiss();
  d.pump();
  EXPECT_FALSE(d.exists(Finder::text("流量已耗尽")));

  NoticeDialog::showInfoSheet(d.runtime(), "说明", {ui::text("第一条")});
  d.pump();
  d.tap(Finder::text("我知道了"));
  EXPECT_EQ(d.nav().depth(), 1u);
}

// The load status and the installed services are shared by the whole process, so the test resets
// the status before it starts and puts both back at the end.
TEST(HomeEmptyNotice, MessageByReasonAndOneReloadAtATime) {
  auto& status = api::HomeLoadStatus::instance();
  status.reset();
  ui::HeadlessDriver d;
  EXPECT_EQ(HomeEmptyNotice::message(&d.runtime(), api::HomeSection::nodes), "正在加载数据…");
  status.recordFailure();
  EXPECT_EQ(HomeEmptyNotice::message(&d.runtime(), api::HomeSection::nodes), "网络或接口异常，请重试");

  // Replaces the recorded failure, so the page mounted below shows the expired-login message with
  // its login button beside the retry.
  status.recordResponse(Json{{"code", 30001}, {"data", nullptr}}, "");
  int reloads = 0, logins = 0;
  ShellServices::install({.refreshGlobalData = [&](bool isInit) -> Task<void> {
    EXPECT_TRUE(isInit);
    reloads++;
    // The reload waits on the core clock, which the driver's advance() moves on, so it stays
    // pending until the test lets the 500 ms pass.
    co_await core::Clock::current().sleep(std::chrono::milliseconds(500));
  }});
  d.mount(ui::BuilderPage::make([&](const ui::BuilderContext& ctx) {
    return HomeEmptyNotice::page(ctx.runtime(), api::HomeSection::nodes, [&] { logins++; });
  }));
  HomeEmptyNotice::Watch watch(&d.runtime());
  EXPECT_TRUE(d.exists(Finder::text("登录已失效，请重新登录")));
  d.tap(Finder::text("重新登录"));
  EXPECT_EQ(logins, 1);
  d.tap(Finder::text("重试"));
  d.pump();
  // While the reload runs the retry shows its spinner and ignores presses.
  EXPECT_TRUE(d.find(Finder::key("home_empty_retry")).children().at(0).prop("loading", false));
  // Exactly the reload's sleep: it finishes here, and the retry label takes the spinner's place
  // again.
  d.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(d.exists(Finder::text("重试")));
  // The page's builder refers to logins and the installed callback to reloads. Both variables are
  // declared after the driver and so die before it, which is why page and callback are dropped
  // here first.
  d.nav().clear();
  ShellServices::install({});
  status.reset();
}

}  // namespace
}  // namespace zvk::shell
