#include "shell/app_assets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>

#include "service/demo_api.h"
#include "shell/splash/splash_page.h"
#include "shell/tray_menu.h"

namespace zvk::shell {
namespace {

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
  return v;
}

// A renamed or missing picture would only show as its drawn fall-back; the
// shell's own pictures must be built in, as PNGs. (The screens' pictures are
// checked on the screens themselves, in screens/screen_pictures_test.cpp.)
TEST(AppAssets, TheShellsPicturesAreBuiltInAsPngsAndNothingElseAnswers) {
  for (const std::string path : {HomeSplashPage::kPicture, "assets/images/lead1.png", "assets/images/lead2.png",
                                 "assets/images/lead3.png", "assets/images/tab-home.png", "assets/images/tab-home-selected.png",
                                 "assets/images/tab-me.png", "assets/images/tab-me-selected.png",
                                 "assets/images/flags/default.png"}) {
    SCOPED_TRACE(path);
    const auto bytes = AppAssets::find(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 8), kPngSignature);
    EXPECT_GT(bytes->size(), 100u);
  }
  for (const char* missing : {"assets/images/flags/zz.png", "images/lead1.png", "assets/images/", ""}) {
    EXPECT_FALSE(AppAssets::find(missing)) << missing;
  }
}

// Every country code the stand-in service's nodes carry, and every ISO 3166-1
// country of the flag package (a package update without a new rendering
// fails here), has its flag.
TEST(AppAssets, EveryCountryANodeNamesHasAFlag) {
  std::set<std::string> codes;
  const auto data = standins::DemoApi().appData();
  for (const auto& group : data.at("node_group_list"))
    for (const auto& node : group.at("node_list")) codes.insert(node.at("image_url").get<std::string>());
  EXPECT_EQ(codes.size(), 4u) << "each demo node names a country";
  std::ifstream list(ZVK_FLAG_COUNTRIES);
  ASSERT_TRUE(list) << ZVK_FLAG_COUNTRIES;
  std::size_t iso = 0;
  for (const auto& country : Json::parse(list))
    if (country.value("iso", false)) codes.insert(country.at("code").get<std::string>()), ++iso;
  EXPECT_GE(iso, 249u);
  for (const auto& code : codes) {
    const auto bytes = AppAssets::find("assets/images/flags/" + code + ".png");
    ASSERT_TRUE(bytes) << code;
    EXPECT_EQ(bytes->substr(0, 8), kPngSignature) << code;
  }
}

// The tray icon is a real .ico: the sizes Windows asks for, each image where
// its directory entry says, 32-bit colour; 256 as PNG, the rest as DIBs with
// their mask rows (height given twice).
TEST(AppAssets, TheTrayIconHoldsEverySizeWindowsAsksFor) {
  const auto ico = AppAssets::find(DesktopTrayMenu::kIconAsset);
  ASSERT_TRUE(ico);
  ASSERT_GE(ico->size(), 6u);
  EXPECT_EQ(le(*ico, 0, 2), 0u);
  EXPECT_EQ(le(*ico, 2, 2), 1u) << "an icon, not a cursor";
  const std::uint32_t count = le(*ico, 4, 2);
  ASSERT_GE(ico->size(), 6 + 16 * count);
  std::vector<std::uint32_t> sizes;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    const std::uint32_t width = le(*ico, at, 1) == 0 ? 256 : le(*ico, at, 1);
    const std::uint32_t height = le(*ico, at + 1, 1) == 0 ? 256 : le(*ico, at + 1, 1);
    SCOPED_TRACE(width);
    sizes.push_back(width);
    EXPECT_EQ(height, width);
    EXPECT_EQ(le(*ico, at + 4, 2), 1u) << "planes";
    EXPECT_EQ(le(*ico, at + 6, 2), 32u) << "bits per pixel";
    const std::uint32_t length = le(*ico, at + 8, 4), offset = le(*ico, at + 12, 4);
    ASSERT_LE(std::uint64_t{offset} + length, ico->size());
    const std::string image = ico->substr(offset, length);
    if (width == 256) {
      EXPECT_EQ(image.substr(0, 8), kPngSignature);
      continue;
    }
    ASSERT_GE(image.size(), 40u);
    EXPECT_EQ(le(image, 0, 4), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(le(image, 4, 4), width);
    EXPECT_EQ(le(image, 8, 4), 2 * width);
    EXPECT_EQ(le(image, 14, 2), 32u);
    const std::uint32_t maskRow = (width + 31) / 32 * 4;
    EXPECT_EQ(image.size(), 40 + width * width * 4 + maskRow * width);
  }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 20, 24, 32, 48, 256}));
}

}  // namespace
}  // namespace zvk::shell
