// Failures of the request-encryption transport.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zvk::core {

enum class V2ErrorCode { format, unsupported, auth, mismatch, expired, revoked, limit, rollback };

std::string_view v2ErrorCodeName(V2ErrorCode code);

// A malformed, unverifiable or unacceptable transport structure. what() is
// "V2Error(<code>): <message>".
class V2Error : public std::runtime_error {
 public:
  V2Error(V2ErrorCode code, std::string message);
  V2ErrorCode code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  V2ErrorCode code_;
  std::string message_;
};

// An answer whose first byte is not the sealed-response marker; what() is
// "V2OuterFailure(0x<code in lower-case hex>)".
class V2OuterFailure : public std::runtime_error {
 public:
  explicit V2OuterFailure(int code);
  int code() const { return code_; }

 private:
  int code_;
};

// A call that could not be completed; what() is "V2TransportFailure(<word>)".
// detail() keeps what the failure below said (the HTTP cause), for log lines.
class V2TransportFailure : public std::runtime_error {
 public:
  explicit V2TransportFailure(std::string word, std::string detail = {});
  const std::string& word() const { return word_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string word_;
  std::string detail_;
};

}  // namespace zvk::core
