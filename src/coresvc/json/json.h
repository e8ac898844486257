// The service's own JSON model: a strict, bounded reader for hostile input and a
// canonical writer (members sorted by key, no whitespace), so that one document
// always serialises to the same text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zvk::coresvc {

enum class JsonKind { object = 0, array = 1, string = 2, number = 3, boolean = 4, null = 5 };

struct JsonValue {
  JsonKind kind = JsonKind::null;
  // std::string orders keys byte-wise (unsigned), a prefix first.
  std::map<std::string, JsonValue> members;
  std::vector<JsonValue> items;
  // A string's decoded bytes; a number's digits or a bool's word as written.
  std::string text;

  bool isObject() const { return kind == JsonKind::object; }
  bool isArray() const { return kind == JsonKind::array; }
  bool isString() const { return kind == JsonKind::string; }
  bool isNumber() const { return kind == JsonKind::number; }
  bool isBool() const { return kind == JsonKind::boolean; }
  bool isNull() const { return kind == JsonKind::null; }

  static JsonValue string(std::string s);
  static JsonValue boolean(bool b);
  static JsonValue number(std::string digits);
  static JsonValue object();
};

struct JsonLimits {
  static constexpr std::size_t maxText = 16777216;
  static constexpr int maxDepth = 24;
  static constexpr std::size_t maxValues = 120000;
  static constexpr std::size_t maxKey = 64;
  static constexpr std::size_t maxDigits = 9;
};

// True when the whole text is one valid document; `out` then holds it.
// On failure `out` is unspecified and should be dropped.
bool json_parse(std::string_view text, JsonValue& out);

std::string json_serialize(const JsonValue& value);
void json_write_value(std::string& out, const JsonValue& value);
void json_write_string(std::string& out, std::string_view text);

// The member of that key, or the shared null value (never to be changed).
const JsonValue& json_member(const JsonValue& value, std::string_view key);
bool json_has_member(const JsonValue& value, std::string_view key);
void json_put_string(JsonValue& object, std::string_view key, std::string text);
void json_erase(JsonValue& object, std::string_view key);
// Inserts a null member when the key is absent; `object` must be an object.
JsonValue& json_get_or_insert(JsonValue& object, std::string_view key);

using KeyList = std::initializer_list<std::string_view>;
// An object whose every key is in the list (none is required).
bool has_only_keys(const JsonValue& value, KeyList keys);
// has_only_keys, no member is an object, and array members hold only strings and numbers.
bool is_flat_object(const JsonValue& value, KeyList keys);

}  // namespace zvk::coresvc
