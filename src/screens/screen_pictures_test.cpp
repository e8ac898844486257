// The app's pictures on its screens: every asset a screen names is built in
// (a missing one would only show the toolkit's stand-in), and each screen
// names the pictures it is drawn with.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "screens/testing/screen_harness.h"
#include "shell/app_assets.h"
#include "shell/global.h"

namespace zvk::screens {
namespace {

using testing::group;
using testing::node;
using testing::ScreenHarness;
using ui::Finder;
using Set = std::set<std::string>;

// Every asset source of every image in the tree, placeholders included.
void collectAssets(const ui::Element& e, Set& out) {
  // An image keeps its sources as an array, and every entry with an asset string counts, not just
  // the first. Network sources have no such string and are passed over, so the test never asks for
  // them among the built-in files.
  if (e.kind() == ui::Kind::Image && e.props().contains("src") && e.props()["src"].is_array()) {
    for (const auto& s : e.props()["src"])
      if (s.is_object() && s.contains("asset") && s["asset"].is_string()) out.insert(s["asset"].get<std::string>());
  }
  for (const auto& c : e.children()) collectAssets(c, out);
}

// The flag is a bare name such as "hk", which the node list case expects to see as flags/hk.png.
Json flagged(int id, std::string name, const char* flag, bool starred) {
  Json n = node(id, std::move(name), "NORMAL");
  n["image_url"] = flag;
  n["is_collected"] = starred;
  return n;
}

// One node is starred and the other is not, so both star.png and star_selected.png appear on a
// single screen. The first node is also the selected one, which brings in node_chosen.png. The
// data is set before the screen opens.
void nodeList(ScreenHarness& h) {
  const Json first = flagged(1, "香港 01", "hk", false);
  h.setNodeGroups({group("亚洲", {first, flagged(2, "东京 02", "jp", true)})});
  h.setSelectedNode(first);
  h.open("/home/scaffold");
}

// The window turns dark (the theme follows the system).
void dark(ScreenHarness& h) {
  // Starting from the current metrics keeps the window's other values and changes only the dark
  // flag.
  ui::Metrics m = h.d().runtime().metrics();
  m.dark = true;
  h.d().runtime().setMetrics(m);
  // The tree must be rebuilt before its assets are collected, or the light pictures would still be
  // found.
  h.d().pump();
}

// Switches on the listed menu entries and fills the links and the user before the scaffold opens.
// The page opens on the home tab, so the last tap is what brings up the "mine" tab and its
// selected icon.
void mineTab(ScreenHarness& h) {
  Json flags = Json::object();
  for (const char* f : {"mine_invite_friend", "mine_vip_time_bill", "mine_entry_faq", "mine_entry_feedback",
                        "mine_entry_account_bind", "mine_change_password", "mine_account_change", "mine_device_management",
                        "mine_entry_about", "mine_update_version", "mine_other_download", "global_entry_product"}) {
    flags[f] = true;
  }
  shell::Global::uiVisibleData = flags;
  // The three links differ in form: a path inside the app, a full https address and a bare host
  // without a scheme.
  shell::Global::pageLinkData = {{"downloads", "/download"}, {"about", "https://about.example/"}, {"short", "zvk.example"}};
  h.setUser({{"email", "demo@example.com"}, {"password_raw", "Tmp12345"}, {"vip_time_text", "会员剩余 30 天"}});
  h.open("/home/scaffold");
  h.d().tap(Finder::key("tab_me"));
}

// The tap on the copy entry comes last because the dialog's pictures are only in the tree once it
// is open.
void invitePage(ScreenHarness& h) {
  shell::Global::imageTextData = {{"invite_link_text", "来泽卡罗"}, {"invite_link_raw_text", "https://i.example/ZVK"},
                                  {"invite_subtitle_text", "邀请一位好友得 7 天"}};
  h.setUser({{"email", "demo@example.com"}, {"invite_code", "ZVK"}});
  h.open("/user/invite");
  h.d().tap(Finder::text("复制邀请链接"));
}

// Checks in two directions: the pictures listed for a case must be in the tree, and whatever asset
// the tree names must be built in. The named set is only a subset, so a screen may show more
// pictures without breaking its case.
TEST(ScreenPictures, EveryPictureAScreenNamesIsBuiltIn) {
  const std::string img = "assets/images/";
  struct Case {
    const char* what;
    std::function<void(ScreenHarness&)> show;
    Set named;  // among what the screen names
  };
  const std::vector<Case> cases = {
      {"splash", [](ScreenHarness& h) { h.open("/"); }, {img + "logo_page.png"}},
      {"guide", [](ScreenHarness& h) { h.open("/home/guide"); }, {img + "lead1.png"}},
      {"node list: the logo, the selected node's badge, the stars and flags",
       nodeList,
       {img + "index_logo.png", img + "node_chosen.png", img + "star.png", img + "star_selected.png",
        img + "flags/hk.png", img + "flags/jp.png", img + "flags/default.png", img + "tab-home-selected.png",
        img + "tab-me.png"}},
      {"node list in the dark look",
       [](ScreenHarness& h) {
         // The list opens in the light look first, so this case also covers the switch while the
         // screen is showing.
         nodeList(h);
         dark(h);
       },
       {img + "index_logo_dark.png"}},
      {"mode sheet",
       [](ScreenHarness& h) {
         nodeList(h);
         h.d().tap(Finder::key("node_mode_selector"));
       },
       {img + "smart_mode.png", img + "global_mode.png", img + "manual_mode.png", img + "node_chosen.png"}},
      {"mine: the avatar, the card and the menu",
       mineTab,
       {img + "default_head.png", img + "user_info_bg.png", img + "menuicon/more_icon.png",
        img + "menuicon/gift_icon.png", img + "menuicon/invite_icon.png", img + "menuicon/cup_icon.png",
        img + "menuicon/faq_icon.png", img + "menuicon/feedback_icon.png", img + "menuicon/bind_account.png",
        img + "menuicon/change_pwd_icon.png", img + "menuicon/peoples.png", img + "menuicon/launcher.png",
        img + "menuicon/star_icon.png", img + "menuicon/update_icon.png", img + "menuicon/downloads_icon.png",
        img + "tab-me-selected.png"}},
      {"invitation and its copy dialog",
       invitePage,
       {img + "index_logo.png", img + "invite-title.png", img + "invite-main.png", img + "default_head.png",
        img + "wechat_white.png"}},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One harness serves all cases, so it is renewed before each to keep one screen's pictures out
    // of the next one's set.
    h.fresh();
    c.show(h);
    Set shown;
    collectAssets(h.d().tree(), shown);
    // EXPECT rather than ASSERT lets one run report all the missing pictures, and the trace names
    // the case.
    for (const auto& path : c.named) EXPECT_TRUE(shown.count(path)) << "not named: " << path;
    for (const auto& path : shown) EXPECT_TRUE(shell::AppAssets::find(path)) << "not built in: " << path;
  }
}

}  // namespace
}  // namespace zvk::screens
