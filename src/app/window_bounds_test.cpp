/*
 * Checks the size limits, the reading of saved bounds, their clamping and the parsing of displays.
 * The bounds tests run tables of named cases straight through plain functions, so neither a window
 * nor a running loop is needed; a failing row prints its name.
 */
#include "app/window_bounds.h"

#include <gtest/gtest.h>

namespace zvk::app {
namespace {

using runner::Display;

TEST(WindowBounds, TheLimitsAreThoseOfTheDefaultSize) {
  EXPECT_EQ(kMaxWindowWidth, 672.0);
  EXPECT_LT(kMaxWindowHeight, 952.0);
  EXPECT_GT(kMaxWindowHeight, 951.99);
}

TEST(WindowBounds, SavedBoundsAreReadOnlyWhenEveryFieldIsFiniteAndInRange) {
  struct Case {
    const char* name;
    Json setting;
    std::optional<Rect> read;
  };
  // Takes Json for each field so that a row can mix numbers, texts and booleans.
  const auto bounds = [](Json x, Json y, Json w, Json h) { return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; };
  // 480 and kMaxWindowHeight sit exactly on their limits and pass, as does " 200 " with its
  // blanks; 649.5 and 952 miss theirs by a fraction.
  const Case cases[] = {
      {"integers", bounds(100, 100, 500, 700), Rect{100, 100, 500, 700}},
      {"numeric texts", bounds("100", " 200 ", "500", "700"), Rect{100, 200, 500, 700}},
      {"limits included", bounds(-10000, 10000, 480, kMaxWindowHeight), Rect{-10000, 10000, 480, kMaxWindowHeight}},
      {"too wide", bounds(100, 100, 700, 700), std::nullopt},
      {"too low", bounds(100, 100, 500, 649.5), std::nullopt},
      {"height 952", bounds(100, 100, 500, 952), std::nullopt},
      {"far away", bounds(10001, 0, 500, 700), std::nullopt},
      {"field missing", Json{{"x", 1}, {"y", 1}, {"width", 500}}, std::nullopt},
      {"text not a number", bounds("1e", 0, 500, 700), std::nullopt},
      {"text infinity", bounds("inf", 0, 500, 700), std::nullopt},
      {"text nan", bounds("nan", 0, 500, 700), std::nullopt},
      {"boolean", bounds(true, 0, 500, 700), std::nullopt},
      {"not a map", Json::array({100, 100, 500, 700}), std::nullopt},
      {"absent", nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readSavedDesktopWindowBounds(c.setting), c.read) << c.name;
}

TEST(WindowBounds, ClampingPicksTheDisplayOfTheCentreAndKeepsTheSize) {
  const Display left{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
  // Its visible area starts at y = 40 and ends at 1024, so a window at y = 0 with height 700 is
  // pushed down to 40.
  const Display right{{1920, 0, 1280, 1024}, {1920, 40, 1280, 984}};
  const Display small{{0, 0, 800, 600}, {0, 0, 800, 600}};
  struct Case {
    const char* name;
    Rect saved;
    std::vector<Display> displays;
    std::optional<Rect> placed;
  };
  // The far-off window has its centre at -4750,-4650, on no display, so it goes to the first one
  // listed, here right, and lands in that area's top left corner.
  const Case cases[] = {
      {"inside stays", {100, 100, 500, 700}, {left, right}, Rect{100, 100, 500, 700}},
      {"on the second display", {2000, 0, 500, 700}, {left, right}, Rect{2000, 40, 500, 700}},
      {"past the bottom right", {1800, 900, 500, 700}, {left}, Rect{1420, 340, 500, 700}},
      {"centre on no display: first display", {-5000, -5000, 500, 700}, {right, left}, Rect{1920, 40, 500, 700}},
      {"larger than the display", {0, 0, 500, 700}, {small}, std::nullopt},
      {"no display", {0, 0, 500, 700}, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clampToDisplays(c.saved, c.displays), c.placed) << c.name;
}

TEST(WindowBounds, DisplaysWithoutAVisibleAreaUseTheirFullSize) {
  // No position is given either, and the area then starts at 0,0.
  const auto full = runner::ScreenPlugin::parseDisplay({{"size", {{"width", 1280}, {"height", 800}}}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->visible, (Rect{0, 0, 1280, 800}));
  EXPECT_FALSE(runner::ScreenPlugin::parseDisplay({{"size", {{"width", "wide"}, {"height", 800}}}}));
  EXPECT_FALSE(runner::ScreenPlugin::parseDisplay("display"));
}

}  // namespace
}  // namespace zvk::app
