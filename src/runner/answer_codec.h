// Answers across the C boundary: a CallResult as a kind and JSON text, and back.
#pragma once

#include <string>
#include <utility>

#include "runner/channels.h"

namespace zvk::runner {

// JSON text that never throws (invalid UTF-8 is replaced).
std::string jsonText(const Json& value);
// The kind (ZVK_ANSWER_*) and the text; a missing method has no text.
std::pair<int, std::string> encodeAnswer(const CallResult& result);
// Text that is not JSON or a kind not known becomes an error ("bad_reply").
CallResult decodeAnswer(int kind, const char* json);

}  // namespace zvk::runner
