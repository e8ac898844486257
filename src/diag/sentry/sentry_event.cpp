/*
 * Looks up fields in event JSON and builds new error and message events in the nested form the
 * lookups expect. The readers check the type before they descend, and report a missing or mistyped
 * field as nothing, null or an empty value. The pointers and references they return point into the
 * caller's JSON, so they last no longer than that document.
 */
#include "diag/sentry/sentry_event.h"

#include "core/crypto/digest.h"
#include "core/crypto/random.h"

namespace zvk::diag::sentry_event {

namespace {
// A static, because exceptions() returns a reference and needs a list that outlives the call when
// the event has none.
const Json& emptyArray() {
  static const Json empty = Json::array();
  return empty;
}
}  // namespace

std::optional<std::string> text(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const Json* object(const Json& parent, std::string_view key) {
  if (!parent.is_object()) return nullptr;
  const auto it = parent.find(key);
  return it != parent.end() && it->is_object() ? &*it : nullptr;
}

Json& objectSlot(Json& parent, std::string_view key) {
  if (!parent.is_object()) parent = Json::object();
  // Indexing adds a null for a missing key, which the next line turns into an object, so absent
  // and mistyped members take the same path.
  Json& slot = parent[std::string(key)];
  if (!slot.is_object()) slot = Json::object();
  return slot;
}

const Json& exceptions(const Json& event) {
  if (!event.is_object()) return emptyArray();
  const auto it = event.find("exception");
  if (it == event.end()) return emptyArray();
  // The list is accepted both bare and wrapped in "values".
  if (it->is_array()) return *it;
  if (it->is_object()) {
    const auto values = it->find("values");
    if (values != it->end() && values->is_array()) return *values;
  }
  return emptyArray();
}

// Follows the same lookup as exceptions(), but answers null when there is no list: a writable
// reference to the shared empty array would let one event's edits show up in another.
Json* mutableExceptions(Json& event) {
  if (!event.is_object()) return nullptr;
  const auto it = event.find("exception");
  if (it == event.end()) return nullptr;
  if (it->is_array()) return &*it;
  if (it->is_object()) {
    const auto values = it->find("values");
    if (values != it->end() && values->is_array()) return &*values;
  }
  return nullptr;
}

const Json* firstException(const Json& event) {
  const auto& list = exceptions(event);
  return list.empty() ? nullptr : &list.front();
}

std::optional<std::string> message(const Json& event) {
  if (!event.is_object()) return std::nullopt;
  const auto it = event.find("message");
  if (it == event.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return text(*it, "formatted");
}

std::string type(const Json& event) { return text(event, "type").value_or(""); }

std::vector<Frame> frames(const Json& exception) {
  std::vector<Frame> out;
  const Json* trace = object(exception, "stacktrace");
  if (!trace) return out;
  const auto it = trace->find("frames");
  if (it == trace->end() || !it->is_array()) return out;
  for (const auto& frame : *it) {
    // A frame without a name still gets an entry with empty texts, so the count and order match
    // the source list.
    out.push_back({text(frame, "filename").value_or(""), text(frame, "function").value_or("")});
  }
  return out;
}

std::optional<std::vector<std::string>> fingerprint(const Json& event) {
  if (!event.is_object()) return std::nullopt;
  const auto it = event.find("fingerprint");
  if (it == event.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& part : *it) {
    // One part of another type voids the whole list: ["a", 1] gives nothing, while [] gives an
    // empty list.
    if (!part.is_string()) return std::nullopt;
    out.push_back(part.get<std::string>());
  }
  return out;
}

Json exceptionEvent(const std::string& type, const std::string& value, std::optional<bool> handled,
                    const std::string& mechanismType, const std::vector<Frame>& frames, const std::string& level) {
  Json mechanism = {{"type", mechanismType}};
  // Left out when unknown, so an absent key stays distinct from false.
  if (handled) mechanism["handled"] = *handled;
  Json exception = {{"type", type}, {"value", value}, {"mechanism", mechanism}};
  if (!frames.empty()) {
    Json list = Json::array();
    for (const auto& f : frames) list.push_back({{"filename", f.filename}, {"function", f.function}});
    exception["stacktrace"] = {{"frames", list}};
  }
  return Json{{"level", level}, {"exception", {{"values", Json::array({exception})}}}};
}

Json messageEvent(const std::string& message, const std::string& level) {
  return Json{{"level", level}, {"message", {{"formatted", message}}}};
}

// Each random byte prints as two digits: 32 digits take 16 bytes. An odd count rounds down, so 15
// would give 14 digits.
std::string randomId(std::size_t hexDigits) {
  return core::crypto::toHex(core::crypto::randomBytes(hexDigits / 2));
}

}  // namespace zvk::diag::sentry_event
