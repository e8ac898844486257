// The credentials picture: painted at three times the card, with and without
// the "网址" row; the save dialog's file name, a cancel that keeps it open, a
// saved file that closes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "api/image/image_codec.h"
#include "screens/testing/screen_harness.h"
#include "screens/user/credential_card.h"
#include "shell/global.h"

namespace zvk::screens {
namespace {

using testing::ScreenHarness;
using ui::Finder;

TEST(CredentialCard, ThePictureIsThreeTimesTheCard) {
  const auto with = api::decodeImage(credentialCardPng({"demo@example.com", "Tmp12345", "zevkaro.example"}), 50'000'000);
  const auto without = api::decodeImage(credentialCardPng({"demo@example.com", "Tmp12345", ""}), 50'000'000);
  ASSERT_TRUE(with);
  ASSERT_TRUE(without);
  EXPECT_EQ(with->width, static_cast<int>(kCredentialCardWidth * kCredentialScale));
  EXPECT_EQ(without->width, with->width);
  EXPECT_GT(with->height, without->height) << "the 网址 row";
  EXPECT_GT(without->height, 3 * 150);
  EXPECT_TRUE(std::regex_match(credentialFileName(), std::regex(R"(ZevkaroAccount_\d\d-\d\d-\d\d\.png)")));
}

TEST(CredentialCard, ACancelKeepsTheDialogAndASaveClosesIt) {
  ScreenHarness h;
  h.setUiFlags(Json{{"global_entry_product", true}});
  h.setLinks(Json{{"short", "zevkaro.example"}});
  h.setUser(Json{{"email", "demo@example.com"}, {"password_raw", "Tmp12345"}});
  h.open("/home/scaffold");
  h.d().tap(Finder::key("tab_me"));
  h.d().tap(Finder::key("user_info_save"));
  ASSERT_TRUE(h.d().exists(Finder::key("credential_dialog")));
  EXPECT_TRUE(h.d().exists(Finder::text("网址")));
  EXPECT_TRUE(h.d().exists(Finder::text("账号信息，请妥善保管，勿外泄")));

  h.cancelFileDialog();
  h.d().tap(Finder::text("保存到本地"));
  h.d().advance(std::chrono::milliseconds(10));
  EXPECT_TRUE(h.d().exists(Finder::key("credential_dialog")));
  EXPECT_TRUE(h.toasts().empty());
  const auto calls = h.runner().callsOf("saveFile");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argument.value("title", ""), "保存账号信息");
  EXPECT_TRUE(calls[0].argument.dump().find("ZevkaroAccount_") != std::string::npos) << calls[0].argument.dump();

  // The button takes a press again, and a chosen file is written.
  const auto path = std::filesystem::path(::testing::TempDir()) / ("card." + std::to_string(::getpid()) + ".png");
  h.answerFileDialog(path.string());
  h.d().tap(Finder::text("保存到本地"));
  h.d().advance(std::chrono::milliseconds(10));
  EXPECT_EQ(h.toasts(), std::vector<std::string>{"已保存到 " + path.string()});
  EXPECT_FALSE(h.d().exists(Finder::key("credential_dialog")));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }  // closed first: Windows removes no open file
  const auto image = api::decodeImage(core::crypto::toBytes(bytes), 50'000'000);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 840);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace zvk::screens
