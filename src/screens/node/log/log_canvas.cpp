#include "screens/node/log/log_canvas.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "ui/page/runtime.h"

namespace zvk::screens {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Digits at i..i+n; advances i past them.
bool digits(std::string_view s, std::size_t& i, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k, ++i) {
    if (i >= s.size() || !isDigit(s[i])) return false;
  }
  return true;
}

bool blanks(std::string_view s, std::size_t& i) {
  const std::size_t from = i;
  while (i < s.size() && isBlank(s[i])) ++i;
  return i > from;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Code points, not bytes: the width estimate is per shown character.
std::size_t characters(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Tokens {
  LogLineCategory category;
  std::array<std::string_view, 6> words;
};

// Tested in this order: an error that mentions a dial is an error.
constexpr std::array<Tokens, 5> kCategories{{
    {LogLineCategory::error, {"[error]", "[fatal]", "[panic]", "failed", "error:", "exception"}},
    {LogLineCategory::dns, {"dns:", "hijack-dns", "resolve", "domain"}},
    {LogLineCategory::route, {"router:", "route ", "route:", "sniffed protocol"}},
    {LogLineCategory::outbound, {"outbound", "detour=", "proxy ", "dial "}},
    {LogLineCategory::warning, {"[warn]", "[warning]"}},
}};

}  // namespace

std::string_view LogLine::displayLine(std::string_view line) {
  // ^[+-]\d{4}\s+\d{4}-\d{2}-\d{2}\s+
  std::size_t i = 0;
  if (line.empty() || (line[0] != '+' && line[0] != '-')) return line;
  ++i;
  if (!digits(line, i, 4) || !blanks(line, i) || !digits(line, i, 4)) return line;
  if (i >= line.size() || line[i++] != '-' || !digits(line, i, 2)) return line;
  if (i >= line.size() || line[i++] != '-' || !digits(line, i, 2) || !blanks(line, i)) return line;
  return line.substr(i);
}

LogLineCategory LogLine::category(std::string_view line) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& c : kCategories) {
    for (const auto word : c.words) {
      if (!word.empty() && contains(lower, word)) return c.category;
    }
  }
  return LogLineCategory::other;
}

ui::Color LogLine::color(LogLineCategory category, const shell::Look& look) {
  switch (category) {
    case LogLineCategory::error:
      return look.logTones.error;
    case LogLineCategory::dns:
      return look.logTones.dns;
    case LogLineCategory::route:
      return look.logTones.route;
    case LogLineCategory::outbound:
      return look.logTones.outbound;
    case LogLineCategory::warning:
      return look.logTones.warning;
    case LogLineCategory::other:
      break;
  }
  return look.bodyLarge;
}

double LogLine::adaptiveFontSize(double devicePixelRatio) {
  if (devicePixelRatio >= 2.0) return 10;
  if (devicePixelRatio >= 1.5) return 11;
  return 12;
}

double LogLine::adaptiveFontSize(const ui::Runtime* runtime) {
  return adaptiveFontSize(runtime ? runtime->metrics().pixelRatio : 1.0);
}

double LogCanvas::contentWidth(double fontSize, std::size_t longestChars, double available) {
  const double estimate = std::clamp(fontSize * 0.62 * static_cast<double>(longestChars) + 28, 0.0, kMaxWidth);
  return std::max(estimate, available);
}

bool LogCanvas::follows(double offset, double maxOffset) { return offset >= maxOffset - ui::kLineCanvasFollowMargin; }

ui::Element LogCanvas::build(std::shared_ptr<const std::vector<std::string>> lines, std::uint64_t dropped,
                             const shell::Look& look, double fontSize,
                             double availableWidth, const std::shared_ptr<ui::ScrollController>& controller,
                             std::function<void(std::string shown)> onCopyLine) {
  // One pass over the lengths; only the lines in view are built.
  std::size_t longest = 0;
  const auto& shown = *lines;
  for (const auto& line : shown) longest = std::max(longest, characters(LogLine::displayLine(line)));
  const double width = contentWidth(fontSize, longest, availableWidth);
  ui::LineCanvasOptions options{.fontSize = fontSize, .lineHeight = kLineHeight, .followTail = true,
                                .textColor = look.bodyLarge, .controller = controller,
                                .firstLine = dropped, .contentWidth = width > availableWidth ? width : 0};
  if (onCopyLine) {
    options.onLongPressLine = [lines, onCopyLine](std::size_t index) {
      onCopyLine(std::string(LogLine::displayLine((*lines)[index])));
    };
  }
  return ui::lineCanvas(
             shown.size(),
             [&shown, &look](std::size_t i) {
               const auto& raw = shown[i];
               return ui::CanvasLine{std::string(LogLine::displayLine(raw)), LogLine::color(LogLine::category(raw), look)};
             },
             std::move(options))
      .withKey("log_canvas");
}

}  // namespace zvk::screens
