// The invitation page: the poster shows the user's code and the link's QR
// code, the copy button copies the invitation text and offers WeChat, and the
// saved poster's name carries no colon.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <regex>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "runner/plugins.h"
#include "ui/element/widgets.h"
#include "screens/testing/screen_harness.h"
#include "screens/user/invite_page.h"
#include "shell/global.h"

namespace zvk::screens {
namespace {

using testing::ScreenHarness;
using ui::Finder;

// Goes through the page twice: with a code and a full invitation, then with a user who has no code
// and an empty invitation. The second round shows that the copy button and its dialog work without
// any text.
TEST(InvitePage, CopiesTheInvitationTextAndOffersWeChat) {
  const std::pair<const char*, const char*> cases[] = {{"来泽卡罗一起上网 https://i.example/ZVKDEMO", "ZVKDEMO"}, {"", ""}};
  ScreenHarness h;
  for (const auto& [invitation, code] : cases) {
    SCOPED_TRACE(invitation);
    h.fresh();
    h.setImageTexts({{"invite_link_text", invitation}, {"invite_link_raw_text", "https://i.example/ZVKDEMO"},
                     {"invite_rule_text", "好友注册即得 3 天"}});
    h.setUser(*code ? Json{{"email", "demo@example.com"}, {"invite_code", code}} : Json{{"email", "demo@example.com"}});
    h.open("/user/invite");
    // The expected modules are made from the bare link. The invitation text differs from it in
    // both cases, so a page that encoded the wrong text would fail here.
    EXPECT_EQ(h.d().find(Finder::key("invite_qr")).prop<Json>("modules", Json()),
              ui::qrCode("https://i.example/ZVKDEMO", 100).prop<Json>("modules", Json()));
    EXPECT_TRUE(h.d().exists(Finder::textContains("邀请码：")));
    // This test installs no saver, so the page is created with saving off and does not build the
    // button.
    EXPECT_FALSE(h.d().exists(Finder::text("保存邀请海报"))) << "no photo library here";
    if (*code) {
      // The clipboard's answer is set up before the tap that makes the page call the plugin.
      h.runner().reply(runner::kClipboardPlugin, "setData", true);
      h.d().longPress(Finder::key("invite_code"));
      h.d().tap(Finder::text("复制"));
      EXPECT_EQ(h.toasts().back(), std::string("已复制: ") + code);
      EXPECT_EQ(h.runner().callsOf("setData").back().argument.value("text", "?"), code);
    }
    h.d().tap(Finder::key("invite_copy"));
    // Gives the spawned copy and the dialog time to come through before the checks.
    h.d().advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(h.d().exists(Finder::text("邀请内容已复制")));
    EXPECT_EQ(h.d().find(Finder::key("invite_copied")).prop<std::string>("text", "?"), invitation);
    EXPECT_TRUE(h.d().find(Finder::key("invite_copied")).prop<bool>("selectable", false)) << "the user may select a part";
    // Calling back() on an empty list is undefined, so the test stops at the assertion when no
    // copy was made.
    const auto copies = h.runner().callsOf("setData");
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies.back().argument.value("text", "?"), invitation);
    h.d().tap(Finder::key("invite_wechat"));
    h.d().advance(std::chrono::milliseconds(300));
    EXPECT_EQ(h.openedLinks().back(), "weixin://");
  }
}

// What Debian's zbarimg reads in a PNG ("" when it finds no code); nullopt
// on Windows, where wine starts a Linux program without its output.
std::optional<std::string> decodeQr(const core::crypto::Bytes& png) {
#ifdef _WIN32
  (void)png;
  return std::nullopt;
#else
  // The process id in the name keeps test processes that run side by side from overwriting each
  // other's picture.
  const auto file = std::filesystem::path(::testing::TempDir()) / ("invite-poster-" + std::to_string(::getpid()) + ".png");
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete when zbarimg opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  std::string out;
  if (FILE* p = ::popen(("zbarimg --raw -q '" + file.string() + "' 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  std::filesystem::remove(file);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // An empty string also comes back when zbarimg is not installed. The caller skips only on
  // nullopt, so on Linux a lacking program makes the test fail.
  return out;
#endif
}

// Runs the save with a saver that keeps the bytes in local variables, once with permission and
// once without, and then reads the first picture back.
TEST(InvitePage, ASavedPosterCarriesTheLinkInItsQrCode) {
  ScreenHarness h;
  core::crypto::Bytes saved;
  std::string savedName;
  bool granted = true;
  // The lambdas capture by reference, so changing granted later takes effect without a new
  // install. They can be coroutines with captures because the installed saver keeps them alive
  // while they run.
  PosterGallery::install({.requestPermission = [&]() -> Task<bool> { co_return granted; },
                          .save = [&](core::crypto::Bytes png, int quality, std::string name) -> Task<std::optional<std::string>> {
                            EXPECT_EQ(quality, 90);
                            saved = std::move(png);
                            savedName = std::move(name);
                            co_return std::string("saved");
                          }});
  h.setImageTexts({{"invite_link_raw_text", "https://i.example/ZVKDEMO"},
                   {"invite_subtitle_text", "邀请好友，双方各得 3 天会员"}});
  h.setUser(Json{{"email", "demo@example.com"}, {"invite_code", "ZVKDEMO"}});
  h.open("/user/invite");
  h.d().tap(Finder::text("保存邀请海报"));
  h.d().advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(h.d().exists(Finder::text("邀请海报已保存到相册")));
  EXPECT_TRUE(std::regex_match(savedName, std::regex("ZevkaroInvite_\\d\\d-\\d\\d-\\d\\d"))) << savedName;
  // A copy, because saved is cleared for the second round and the picture is decoded at the very
  // end.
  const auto poster = saved;

  // Refused permission: its toast, nothing saved.
  h.fresh();
  granted = false;
  // Emptied so that the check below can tell a refused save from bytes left over from the first
  // round.
  saved.clear();
  h.open("/user/invite");
  h.d().tap(Finder::text("保存邀请海报"));
  h.d().advance(std::chrono::milliseconds(300));
  EXPECT_EQ(h.toasts().back(), "没有权限保存图片，请截图分享");
  EXPECT_TRUE(saved.empty());
  // The installed lambdas refer to locals of this test and the saver outlives it, so it is taken
  // out here. This also gives later tests a page without the save button.
  PosterGallery::install({});

  // Last, so that a skip leaves every check above run.
  const auto read = decodeQr(poster);
  if (!read) GTEST_SKIP() << "the poster's QR code is not read back here: zbarimg is a Linux program";
  EXPECT_EQ(*read, "https://i.example/ZVKDEMO");
}

// 9, 5 and 31 become "09-05-31": single digits are padded, so names of one day sort by time.
TEST(InvitePage, ThePosterNameHoldsTheTimeWithoutColons) {
  EXPECT_EQ(invitePosterName(9, 5, 31), "ZevkaroInvite_09-05-31");
  EXPECT_EQ(invitePosterName(23, 59, 0), "ZevkaroInvite_23-59-00");
}

}  // namespace
}  // namespace zvk::screens
