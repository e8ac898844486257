#include "screens/node/rules/rule_syntax.h"

#include <string>

#include "core/util/text.h"
#include "shell/theme.h"

namespace zvk::screens::rules {

using ui::Span;

namespace {

constexpr int kSemiBold = 600;

// Joins a run of the same look into one span: every span costs the page an
// element.
void push(std::vector<Span>& out, std::string_view text, std::optional<ui::Color> color, std::optional<int> weight = {}) {
  if (text.empty()) return;
  if (!out.empty() && out.back().color == color && out.back().weight == weight) {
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

std::vector<Span> ruleLineSpans(std::string_view line, bool dark) {
  std::vector<Span> out;
  lineSpans(out, line, dark ? shell::kRuleSyntaxDark : shell::kRuleSyntaxLight);
  return out;
}

}  // namespace zvk::screens::rules
