#include "shell/app_assets.h"

#include <gtest/gtest.h>

#include "shell/splash/splash_page.h"

namespace zvk::shell {
namespace {

// A renamed or missing picture would only show as its drawn fall-back; every
// path the screens name must be built in, as a PNG.
TEST(AppAssets, EveryPictureTheScreensNameIsBuiltInAsAPng) {
  std::vector<std::string> paths = {HomeSplashPage::kPicture,
                                    "assets/images/lead1.png",
                                    "assets/images/lead2.png",
                                    "assets/images/lead3.png",
                                    "assets/images/tab-home.png",
                                    "assets/images/tab-home-selected.png",
                                    "assets/images/tab-me.png",
                                    "assets/images/tab-me-selected.png",
                                    "assets/images/flags/default.png"};
  // The countries of the stand-in nodes and the demo screens.
  for (const char* code : {"hk", "jp", "sg", "us", "gb", "de", "kr", "au", "ca", "tw", "fr", "nl", "ru", "it", "th",
                           "id", "in", "vn", "ch", "se", "es", "tr"}) {
    paths.push_back(std::string("assets/images/flags/") + code + ".png");
  }
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const auto bytes = AppAssets::find(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_GT(bytes->size(), 100u);
  }
  for (const char* missing : {"assets/images/flags/zz.png", "images/lead1.png", "assets/images/", ""}) {
    EXPECT_FALSE(AppAssets::find(missing)) << missing;
  }
}

}  // namespace
}  // namespace zvk::shell
