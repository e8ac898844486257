/*
 * Turns a JsonValue tree into text by appending to a single string: json_serialize starts it
 * empty, json_write_value recurses through objects and arrays, and json_write_string quotes both
 * keys and string values.
 */
#include "coresvc/json/json.h"

namespace zvk::coresvc {

void json_write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    // A slash stays bare, and text from the reader holds no control bytes, so two escapes are
    // enough for it.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

void json_write_value(std::string& out, const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::object: {
      out.push_back('{');
      bool first = true;
      // The map iterates in key order, which is what sorts the output.
      for (const auto& [key, member] : value.members) {
        if (!first) out.push_back(',');
        first = false;
        json_write_string(out, key);
        out.push_back(':');
        json_write_value(out, member);
      }
      out.push_back('}');
      break;
    }
    case JsonKind::array: {
      out.push_back('[');
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out.push_back(',');
        json_write_value(out, value.items[i]);
      }
      out.push_back(']');
      break;
    }
    case JsonKind::string:
      json_write_string(out, value.text);
      break;
    case JsonKind::number:
    case JsonKind::boolean:
      // The text is copied as stored, so digits go through no conversion.
      out += value.text;
      break;
    case JsonKind::null:
      // Only a fresh member waiting for its value is null; nothing written holds one.
      out += "null";
      break;
  }
}

std::string json_serialize(const JsonValue& value) {
  std::string out;
  json_write_value(out, value);
  return out;
}

}  // namespace zvk::coresvc
