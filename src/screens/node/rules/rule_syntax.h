// Colours rule block text line by line as it is typed: block headers, the
// "# action:" and "# enabled:" lines, comments, and TYPE,VALUE lines. Only
// colours and weights change: the spans always join to the text itself.
#pragma once

#include <string_view>
#include <vector>

#include "ui/element/widgets.h"

namespace zvk::screens::rules {

// One line's spans (the line holds no "\n"); a span without a colour keeps
// the field's base style.
std::vector<ui::Span> ruleLineSpans(std::string_view line, bool dark);

}  // namespace zvk::screens::rules
