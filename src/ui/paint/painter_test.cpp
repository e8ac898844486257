// The painter against pixels: fills and rounded corners where the layout puts
// them, a border's ring, text drawn in its colour, images from the assets, the
// PNG at the scale asked for, and trees it cannot paint.
#include "ui/paint/painter.h"

#include <gtest/gtest.h>

#include "api/image/image_codec.h"

namespace zvk::ui::paint {
namespace {

// Pixels lie row after row, three bytes each, so in a picture 80 wide (1, 60) starts at byte (60 *
// 80 + 1) * 3 = 14403. Nothing checks the range: x and y must lie inside the picture.
std::array<int, 3> at(const Picture& p, int x, int y) {
  const auto* px = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
  return {px[0], px[1], px[2]};
}

TEST(Painter, FillsCornersAndBordersLandWhereTheLayoutPutsThem) {
  // The children stack to 20 + 20 + 2 = 42 units, 84 pixels at scale 2: the fill takes rows 0 to
  // 39, the bordered box 40 to 79 and the divider 80 to 83.
  const Element tree = column({container({.width = 40, .height = 20, .fill = 0xFFFF0000, .radius = Corners::all(10)}),
                               container({.width = 40, .height = 20, .padding = Insets::all(4),
                                          .border = Border{0xFF0000FF, 2}}),
                               divider(0xFF00FF00, 2)},
                              {.cross = Align::start});
  const auto p = paint(tree, {.scale = 2, .width = 40, .background = kWhite});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 80);
  EXPECT_EQ(p->height, 84);
  EXPECT_EQ(at(*p, 40, 20), (std::array<int, 3>{255, 0, 0})) << "inside the fill";
  EXPECT_EQ(at(*p, 0, 0), (std::array<int, 3>{255, 255, 255})) << "the rounded corner stays background";
  // Two units of border are 4 pixels, so column 1 lies in the ring.
  EXPECT_EQ(at(*p, 1, 60), (std::array<int, 3>{0, 0, 255})) << "the border's edge";
  EXPECT_EQ(at(*p, 40, 60), (std::array<int, 3>{255, 255, 255})) << "the border's inside";
  EXPECT_EQ(at(*p, 40, 82), (std::array<int, 3>{0, 255, 0})) << "the divider";
}

TEST(Painter, TextAndImages) {
  // A 2 x 1 PNG: red, blue.
  const api::RgbImage two{2, 1, {255, 0, 0, 0, 0, 255}};
  const auto png = api::encodePng(two);
  const std::string bytes(png.begin(), png.end());
  PaintOptions o{.scale = 3, .width = 200, .background = kWhite,
                 .assets = [&](const std::string& path) -> std::optional<std::string> {
                   if (path == "assets/images/two.png") return bytes;
                   return std::nullopt;
                 }};
  const Element tree =
      column({image({ImageSource::asset("assets/images/missing.png"), ImageSource::asset("assets/images/two.png")},
                    {.width = 20, .height = 10}),
              text("账号信息 Zevkaro", {.size = 16, .weight = 700, .color = 0xFF000000})},
             {.cross = Align::start});
  const auto p = paint(tree, o);
  ASSERT_TRUE(p);
  // The 2 x 1 image fills 60 x 30 pixels, red on the left half and blue on the right. Finding it
  // here also shows that the missing first source was passed over for the second.
  EXPECT_EQ(at(*p, 5, 15), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(*p, 50, 15), (std::array<int, 3>{0, 0, 255}));
  int dark = 0;
  // Counting starts below the image's 30 rows, because its blue half has a red value of 0 and
  // would count as dark.
  for (int y = 30; y < p->height; ++y) {
    for (int x = 0; x < p->width; ++x) dark += at(*p, x, y)[0] < 100;
  }
  EXPECT_GT(dark, 200) << "the text is drawn";

  const auto encoded = paintPng(tree, o);
  const auto decoded = api::decodeImage(encoded, 10'000'000);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, p->width);
  EXPECT_EQ(decoded->height, p->height);
}

TEST(Painter, NothingToPaintOrNoFont) {
  EXPECT_FALSE(paint(column({}), {}));
  // A list of fonts replaces the system's, so one path that cannot be loaded leaves no font at
  // all.
  EXPECT_TRUE(paintPng(text("x"), {.fonts = {"/nonexistent/font.ttf"}}).empty());
}

}  // namespace
}  // namespace zvk::ui::paint
