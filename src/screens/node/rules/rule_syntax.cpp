#include "screens/node/rules/rule_syntax.h"

#include <string>

#include "core/util/text.h"
#include "shell/theme.h"

namespace zvk::screens::rules {

using ui::Span;

namespace {

constexpr int kSemiBold = 600;

// Joins a run of the same look into one span: every span costs the page an
// element, and a long text sends thousands of them with each keystroke.
void push(std::vector<Span>& out, std::string_view text, std::optional<ui::Color> color, std::optional<int> weight = {}) {
  if (text.empty()) return;
  if (!out.empty() && out.back().color == color && out.back().weight == weight && !out.back().text.ends_with('\n')) {
    out.back().text += text;
    return;
  }
  out.push_back(Span{.text = std::string(text), .color = color, .weight = weight});
}

// One line's spans; together they are the line itself, blanks included.
void lineSpans(std::vector<Span>& out, std::string_view line, const shell::RuleSyntaxColors& c) {
  const std::size_t lead = line.find_first_not_of(" \t\r");
  const std::string_view body = lead == std::string_view::npos ? std::string_view() : line.substr(lead);
  if (body.starts_with("# \u2500\u2500 ")) return push(out, line, c.header, kSemiBold);
  const auto keyed = [&](std::string_view word) -> std::optional<std::size_t> {
    if (!body.starts_with(word)) return std::nullopt;
    return line.find(':', lead + word.size() - 1) + 1;  // up to and including the colon
  };
  if (auto end = keyed("# action:")) {
    push(out, line.substr(0, *end), c.comment);
    std::size_t valueAt = line.find_first_not_of(' ', *end);
    if (valueAt == std::string_view::npos) valueAt = line.size();
    push(out, line.substr(*end, valueAt - *end), c.comment);
    return push(out, line.substr(valueAt), c.actionValue, kSemiBold);
  }
  if (auto end = keyed("# enabled:")) {
    push(out, line.substr(0, *end), c.comment);
    const std::string_view rest = line.substr(*end);
    return push(out, rest, core::text::trimView(rest) == "false" ? c.enabledFalse : c.enabledValue);
  }
  if (body.starts_with('#')) return push(out, line, c.comment);
  const std::size_t comma = line.find(',');
  if (comma != std::string_view::npos && comma >= 1) {
    push(out, line.substr(0, comma), c.type);
    push(out, ",", c.plain);
    return push(out, line.substr(comma + 1), c.value);
  }
  push(out, line, c.plain);
}

}  // namespace

std::vector<Span> ruleSyntaxSpans(std::string_view text, bool dark) {
  std::vector<Span> out;
  if (text.empty()) {
    out.push_back(Span{});
    return out;
  }
  const shell::RuleSyntaxColors& colors = dark ? shell::kRuleSyntaxDark : shell::kRuleSyntaxLight;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    lineSpans(out, text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start), colors);
    if (nl == std::string_view::npos) break;
    // The break ends the line's last span; its look shows nothing.
    if (out.empty() || out.back().text.ends_with('\n')) out.push_back(Span{.text = "\n"});
    else out.back().text += '\n';
    start = nl + 1;
    if (start == text.size()) {
      out.push_back(Span{});  // the empty last line
      break;
    }
  }
  return out;
}

}  // namespace zvk::screens::rules
