// The log canvas: the shown text, the colour by category, the font size, the
// width it lays lines on and where it stops following the end.
#include "screens/node/log/log_canvas.h"

#include <gtest/gtest.h>

namespace zvk::screens {
namespace {

TEST(LogLine, ShownTextAndColourByCategory) {
  struct Case {
    const char* raw;
    const char* shown;
    LogLineCategory category;
  };
  const Case cases[] = {
      {"+0800 2025-01-02 10:00:00 INFO router: match", "10:00:00 INFO router: match", LogLineCategory::route},
      {"-0330  2025-01-02\t10:00 x", "10:00 x", LogLineCategory::other},
      {"+080 2025-01-02 x", "+080 2025-01-02 x", LogLineCategory::other},        // a short offset is no prefix
      {"+0800 2025-1-02 x", "+0800 2025-1-02 x", LogLineCategory::other},        // nor a short month
      {"+0800 2025-01-02x", "+0800 2025-01-02x", LogLineCategory::other},        // the blank after the date
      {"dial tcp 1.2.3.4: failed", "dial tcp 1.2.3.4: failed", LogLineCategory::error},  // error is tested first
      {"[WARN] slow", "[WARN] slow", LogLineCategory::warning},                   // any case
      {"dns: exchanged", "dns: exchanged", LogLineCategory::dns},
      {"resolve domain x", "resolve domain x", LogLineCategory::dns},
      {"sniffed protocol: tls", "sniffed protocol: tls", LogLineCategory::route},
      {"outbound/trojan[proxy]: detour=x", "outbound/trojan[proxy]: detour=x", LogLineCategory::outbound},
      {"Exception in worker", "Exception in worker", LogLineCategory::error},
      {"", "", LogLineCategory::other},
      {"routed", "routed", LogLineCategory::other},                               // "route " needs its blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(LogLine::displayLine(c.raw), c.shown);
    EXPECT_EQ(LogLine::category(c.raw), c.category);
  }

  using Tones = shell::Look::LogTones;
  const std::pair<LogLineCategory, ui::Color Tones::*> tones[] = {
      {LogLineCategory::error, &Tones::error},       {LogLineCategory::dns, &Tones::dns},
      {LogLineCategory::route, &Tones::route},       {LogLineCategory::outbound, &Tones::outbound},
      {LogLineCategory::warning, &Tones::warning},
  };
  for (const shell::Look* look : {&shell::UiTheme::dark(), &shell::UiTheme::light()}) {
    for (const auto& [category, tone] : tones) EXPECT_EQ(LogLine::color(category, *look), look->logTones.*tone);
  }
  EXPECT_EQ(LogLine::color(LogLineCategory::other, shell::UiTheme::light()), shell::UiTheme::light().bodyLarge);
}

TEST(LogCanvas, FontWidthAndFollowing) {
  for (const auto& [ratio, size] : {std::pair{1.0, 12.0}, {1.25, 12.0}, {1.5, 11.0}, {1.99, 11.0}, {2.0, 10.0}, {3.0, 10.0}}) {
    EXPECT_EQ(LogLine::adaptiveFontSize(ratio), size) << ratio;
  }
  EXPECT_EQ(LogCanvas::contentWidth(12, 1000, 400), 5000) << "not 7468";
  EXPECT_NEAR(LogCanvas::contentWidth(12, 100, 400), 772, 1e-9);
  EXPECT_EQ(LogCanvas::contentWidth(12, 10, 400), 400) << "the available width when larger";
  EXPECT_TRUE(LogCanvas::follows(970, 1000));
  EXPECT_FALSE(LogCanvas::follows(969, 1000));

  // The canvas itself: scrolled up by 31 px or more it stops following; back within 30 px it follows.
  auto lines = std::make_shared<const std::vector<std::string>>(std::vector<std::string>(1000, "x"));
  auto scroll = ui::ScrollController::make();
  const auto canvas = [&] {
    return LogCanvas::build(lines, 0, shell::UiTheme::light(), 12, 400, scroll, nullptr);
  };
  const double extent = 12 * LogCanvas::kLineHeight;
  const double end = 1000 * extent - 500;
  for (const auto& [offset, following] : {std::pair{end - 31, false}, {end - 30, true}, {end - 200, false}, {end, true}}) {
    const auto e = canvas();
    e.handlers().at(ui::event::scroll)(Json{{"offset", offset}, {"viewport", 500}});
    EXPECT_EQ(scroll->following(), following) << offset;
  }
  EXPECT_FALSE(canvas().props().contains("contentWidth")) << "short lines fit the view";
  lines = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{std::string(200, 'y')});
  EXPECT_EQ(canvas().props()["contentWidth"], 12 * 0.62 * 200 + 28);
}

}  // namespace
}  // namespace zvk::screens
