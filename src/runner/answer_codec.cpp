/*
 * Turns a CallResult into a kind and JSON text for the C boundary, and reads such a pair back. The
 * trip is not symmetric: a time-out is sent as an error and comes back as one.
 */
#include "runner/answer_codec.h"

#include "core/util/json_parse.h"
#include "runner/runner_abi.h"

namespace zvk::runner {

std::string jsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::pair<int, std::string> encodeAnswer(const CallResult& result) {
  switch (result.status()) {
    case CallResult::Status::reply: return {ZVK_ANSWER_REPLY, jsonText(result.value())};
    case CallResult::Status::missingMethod: return {ZVK_ANSWER_MISSING, {}};
    // The receiver sees Status::error with the code "timeout", not Status::timedOut.
    case CallResult::Status::timedOut:
      return {ZVK_ANSWER_ERROR, jsonText({{"code", "timeout"}, {"message", "no answer in time"}})};
    case CallResult::Status::error: break;
  }
  const auto& e = result.error();
  return {ZVK_ANSWER_ERROR, jsonText({{"code", e.code}, {"message", e.message}, {"details", e.details}})};
}

CallResult decodeAnswer(int kind, const char* json) {
  // Tested before parsing, because a missing method carries no text.
  if (kind == ZVK_ANSWER_MISSING) return CallResult::missingMethod();
  // A null pointer reads as JSON null, which is a valid reply but a malformed error.
  const Json value = json ? core::parseJson(json) : Json();
  if (value.is_discarded()) return CallResult::failure("bad_reply", "the answer is not JSON");
  if (kind == ZVK_ANSWER_REPLY) return CallResult::reply(value);
  if (kind == ZVK_ANSWER_ERROR && value.is_object()) {
    // A code or message that is absent or not a string gets a default, so a sloppy error still
    // arrives as an error.
    const auto code = value.value("code", Json());
    const auto message = value.value("message", Json());
    return CallResult::failure(code.is_string() ? code.get<std::string>() : "error",
                               message.is_string() ? message.get<std::string>() : "", value.value("details", Json()));
  }
  return CallResult::failure("bad_reply", "the answer has an unknown form");
}

}  // namespace zvk::runner
