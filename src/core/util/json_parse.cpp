/*
 * Parses JSON text after a single pass over its bytes has bounded the nesting. The scan keeps only
 * a counter and two flags, so it needs no recursion itself.
 */
#include "core/util/json_parse.h"

namespace zvk::core {

bool jsonDepthWithin(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // A backslash shields exactly one character, so in "\\" the second quote still closes the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        // Counted before comparing, so a depth equal to maxDepth passes.
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

Json parseJson(std::string_view text) {
  if (!jsonDepthWithin(text, kMaxJsonDepth)) return Json(Json::value_t::discarded);
  // The last argument turns exceptions off, so callers check is_discarded() for both kinds of
  // refusal.
  return Json::parse(text, nullptr, false);
}

}  // namespace zvk::core
