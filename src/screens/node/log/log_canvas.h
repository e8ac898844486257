// The core log's lines as the log page draws them: without the core's date
// prefix, coloured by what a line is about, in a monospace canvas that
// follows the end while the user stays at the bottom and scrolls sideways for
// long lines.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/theme.h"
#include "ui/element/controllers.h"
#include "ui/element/widgets.h"

namespace zvk::ui {
class Runtime;
}

namespace zvk::screens {

enum class LogLineCategory { error, dns, route, outbound, warning, other };

struct LogLine {
  // The line without a leading "+0800 2025-01-02 " (offset, date, blanks).
  static std::string_view displayLine(std::string_view line);
  // The first category one of whose tokens the lower-cased line holds.
  static LogLineCategory category(std::string_view line);
  static ui::Color color(LogLineCategory category, const shell::Look& look);
  // 10 from a device pixel ratio of 2, 11 from 1.5, else 12; shared by the
  // monospace views (core log, rule text, configuration preview).
  static double adaptiveFontSize(double devicePixelRatio);
  static double adaptiveFontSize(const ui::Runtime* runtime);
};

struct LogCanvas {
  static constexpr double kLineHeight = 1.35;
  static constexpr double kMaxWidth = 5000;
  // 0.62 em a character of the longest shown line plus 28, at most 5000; the
  // available width when that is larger.
  static double contentWidth(double fontSize, std::size_t longestChars, double available);
  // Whether the view follows the end at this offset (within 30 px of it).
  static bool follows(double offset, double maxOffset);

  // The canvas of the lines (oldest first); a long press copies a shown line.
  // The controller lives with the canvas: a new one starts at the end.
  // dropped: lines ever cut from the head, so a view scrolled up stays put.
  static ui::Element build(std::shared_ptr<const std::vector<std::string>> lines, std::uint64_t dropped,
                           const shell::Look& look, double fontSize,
                           double availableWidth, const std::shared_ptr<ui::ScrollController>& controller,
                           std::function<void(std::string shown)> onCopyLine);
};

}  // namespace zvk::screens
