// The configuration preview's JSON colouring: each line cut into spans of
// plain text, keys, strings, numbers and literals, by a small scanner rather
// than a parser, so any text (half a document, a broken one) colours.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/element/widgets.h"

namespace zvk::screens::settings {

enum class JsonTokenClass { plain, key, string, number, literal };

struct JsonToken {
  std::string_view text;
  JsonTokenClass cls = JsonTokenClass::plain;
};

// One line's tokens (no line feed inside).
std::vector<JsonToken> jsonLineTokens(std::string_view line);

// The light or dark colour of a class.
ui::Color jsonTokenColor(JsonTokenClass cls, bool dark);

// Every line of the text as coloured spans, for a code view.
std::vector<std::vector<ui::Span>> buildJsonSpans(std::string_view text, bool dark);

}  // namespace zvk::screens::settings
