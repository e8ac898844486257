// Parsing JSON that comes from outside the process.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/util/json.h"

namespace zvk::core {
// Copying, comparing or printing a document recurses once per level, so outside
// text nested deeper than this is refused before it is parsed: a few hundred
// kilobytes of brackets would otherwise overflow the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Whether no array or object in `text` nests deeper than `maxDepth` (brackets
// inside strings do not count). Text that is not JSON may pass: the parser
// refuses it.
bool jsonDepthWithin(std::string_view text, std::size_t maxDepth);

// Parses outside text; malformed or too deeply nested text comes back discarded.
Json parseJson(std::string_view text);
}  // namespace zvk::core
