/*
 * Builds the what() text of the transport's three exception types, which also keep their raw parts
 * so that callers need not parse that text.
 */
#include "core/transport/v2_error.h"

#include <cstdio>

namespace zvk::core {

// The last return serves values outside the enum.
std::string_view v2ErrorCodeName(V2ErrorCode code) {
  switch (code) {
    case V2ErrorCode::format: return "format";
    case V2ErrorCode::unsupported: return "unsupported";
    case V2ErrorCode::auth: return "auth";
    case V2ErrorCode::mismatch: return "mismatch";
    case V2ErrorCode::expired: return "expired";
    case V2ErrorCode::revoked: return "revoked";
    case V2ErrorCode::limit: return "limit";
    case V2ErrorCode::rollback: return "rollback";
  }
  return "unknown";
}

// The base class is built first and only copies message, so the move into message_ comes after its
// last use.
V2Error::V2Error(V2ErrorCode code, std::string message)
    : std::runtime_error("V2Error(" + std::string(v2ErrorCodeName(code)) + "): " + message),
      code_(code),
      message_(std::move(message)) {}

namespace {
// The longest text is 17 + 8 + 1 characters and the ending zero, 27 bytes in all.
std::string outerText(int code) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "V2OuterFailure(0x%x)", static_cast<unsigned>(code));
  return buffer;
}
}  // namespace

V2OuterFailure::V2OuterFailure(int code) : std::runtime_error(outerText(code)), code_(code) {}

V2TransportFailure::V2TransportFailure(std::string word, std::string detail)
    : std::runtime_error("V2TransportFailure(" + word + ")"), word_(std::move(word)), detail_(std::move(detail)) {}

}  // namespace zvk::core
