/*
 * Builds JsonValue nodes and looks up, edits and tests the members of objects. Reads go through
 * json_member, which answers a missing key or a non-object with one shared null, so lookups can be
 * chained without inserting anything. The editing functions work on the member map directly and do
 * not look at the kind, so the caller has to pass an object.
 */
#include "coresvc/json/json.h"

#include <algorithm>

namespace zvk::coresvc {

JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.kind = JsonKind::string;
  v.text = std::move(s);
  return v;
}

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.kind = JsonKind::boolean;
  v.text = b ? "true" : "false";
  return v;
}

JsonValue JsonValue::number(std::string digits) {
  JsonValue v;
  v.kind = JsonKind::number;
  v.text = std::move(digits);
  return v;
}

JsonValue JsonValue::object() {
  JsonValue v;
  v.kind = JsonKind::object;
  return v;
}

namespace {
const JsonValue& sharedNull() {
  // Handed out by reference, so it has to outlive the call.
  static const JsonValue null;  // thread-safe one-time initialisation
  return null;
}
}  // namespace

// The result refers into value and is good only while that member exists.
const JsonValue& json_member(const JsonValue& value, std::string_view key) {
  if (!value.isObject()) return sharedNull();
  auto it = value.members.find(std::string(key));
  return it == value.members.end() ? sharedNull() : it->second;
}

bool json_has_member(const JsonValue& value, std::string_view key) {
  return value.isObject() && value.members.count(std::string(key)) != 0;
}

// Replaces the whole member if the key is already there, whatever its kind was.
void json_put_string(JsonValue& object, std::string_view key, std::string text) {
  object.members[std::string(key)] = JsonValue::string(std::move(text));
}

void json_erase(JsonValue& object, std::string_view key) { object.members.erase(std::string(key)); }

JsonValue& json_get_or_insert(JsonValue& object, std::string_view key) {
  return object.members[std::string(key)];
}

bool has_only_keys(const JsonValue& value, KeyList keys) {
  if (!value.isObject()) return false;
  for (const auto& [key, member] : value.members) {
    if (std::find(keys.begin(), keys.end(), std::string_view(key)) == keys.end()) return false;
  }
  return true;
}

// Booleans pass as direct members but not inside arrays: {"a":true} is flat, {"a":[true]} is not.
bool is_flat_object(const JsonValue& value, KeyList keys) {
  if (!has_only_keys(value, keys)) return false;
  for (const auto& [key, member] : value.members) {
    if (member.isObject()) return false;
    if (member.isArray()) {
      for (const auto& item : member.items) {
        if (!item.isString() && !item.isNumber()) return false;
      }
    }
  }
  return true;
}

}  // namespace zvk::coresvc
