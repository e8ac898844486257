// What a node row prints for its latency and rate.
#include "screens/node/home/node_item.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/paint/painter.h"

namespace zvk::screens::node {
namespace {

// The two reference widths come from latencyText itself, so the cases need only say which box is
// expected, not a font's figures.
TEST(NodeItem, LatencyTextsAndWidths) {
  struct Case {
    Json delay;
    std::string text;
    bool wide;
  };
  // The string "12" counts as no delay because only JSON numbers are accepted, and 1200 shows the
  // cap.
  const Case cases[] = {
      {nullptr, "-", false}, {"12", "-", false}, {-1, "超时", false}, {0, "超时", false},
      {42, "42ms", false},   {150, "150ms", true}, {1200, "999ms", true},
  };
  const double narrow = latencyText(nullptr).width;
  const double wide = latencyText(999).width;
  EXPECT_LT(narrow, wide);
  // Measured in the 11-pt font and rounded up.
  const auto measured = ui::paint::textWidth("999ms", 11);
  // Stops here without the font, since the next line dereferences the result.
  ASSERT_TRUE(measured);
  EXPECT_TRUE(wide >= *measured && wide < *measured + 1) << wide << " for " << *measured;
  EXPECT_EQ(narrow, std::ceil(*ui::paint::textWidth("99ms", 11)));
  for (const auto& c : cases) {
    const LatencyText t = latencyText(c.delay);
    EXPECT_EQ(t.text, c.text) << c.delay;
    EXPECT_EQ(t.width, c.wide ? wide : narrow) << c.delay;
  }
}

// Only zero and non-numbers give "无"; a negative rate is still printed.
TEST(NodeItem, RateTexts) {
  const std::pair<Json, std::string> cases[] = {
      {nullptr, "无"}, {0, "无"}, {0.0, "无"}, {"2", "无"}, {-1, "-1x"}, {1, "1x"}, {3, "3x"}, {1.5, "1.5x"}, {0.25, "0.25x"}};
  for (const auto& [rate, want] : cases) EXPECT_EQ(rateText(rate), want) << rate;
}

}  // namespace
}  // namespace zvk::screens::node
