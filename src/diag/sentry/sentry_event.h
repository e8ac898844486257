// Reading and building events of the Sentry event protocol, held as JSON in
// its wire form ("exception": {"values": [...]}, "message": {"formatted": ...},
// "breadcrumbs": {"values": [...]}). Readers never throw: a field of the wrong
// type reads as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

namespace zvk::diag::sentry_event {

inline constexpr char kEmptyId[] = "00000000000000000000000000000000";

struct Frame {
  std::string filename;
  std::string function;
};

// The member as a text, or nothing.
std::optional<std::string> text(const Json& object, std::string_view key);
// The member when it is an object, else null.
const Json* object(const Json& parent, std::string_view key);
// The object member, made (or replaced when of another type).
Json& objectSlot(Json& parent, std::string_view key);

// The exception list (empty when none or malformed).
const Json& exceptions(const Json& event);
Json* mutableExceptions(Json& event);
const Json* firstException(const Json& event);
// "message": {"formatted"} (or a plain text message).
std::optional<std::string> message(const Json& event);
std::string type(const Json& event);  // "" for an error event
std::vector<Frame> frames(const Json& exception);
// The fingerprint when it is a list of texts.
std::optional<std::vector<std::string>> fingerprint(const Json& event);

// An error event for one exception; frames innermost last, as Sentry orders them.
Json exceptionEvent(const std::string& type, const std::string& value, std::optional<bool> handled,
                    const std::string& mechanismType, const std::vector<Frame>& frames = {},
                    const std::string& level = "error");
Json messageEvent(const std::string& message, const std::string& level);

// 32 lower-case hexadecimal digits from the secure generator (event, trace ids);
// 16 for span ids.
std::string randomId(std::size_t hexDigits = 32);

}  // namespace zvk::diag::sentry_event
