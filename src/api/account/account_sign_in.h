// The sign-in and registration request, shared by the account forms and the
// command-line bridge: a signed-out client's POST with the address compacted,
// the password as typed, and the raw answer kept for the data update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::api {

inline constexpr std::int64_t kSignInTimeoutMs = 11000;
// The service's code for an address that already has an account.
inline constexpr int kAccountExistsCode = 50003;

// The address as the service takes it: every blank removed.
std::string compactAddress(std::string_view text);

struct SignInRequest {
  std::string address;  // compacted here
  Json password;        // as typed (the channel protects it)
  // Sent when set: the forms always send it ("" when empty); the bridge never.
  std::optional<std::string> inviteCode;
  // This device's id: the bind page asks the service to move the device to the account.
  std::optional<std::string> deviceId;
  bool registration = false;
};

// POST "/user/account/login" (or "/user/account/regist"): no user token, 11 s to
// connect, a success message not toasted (a failure's is), the raw body kept.
Task<Json> requestSignIn(SignInRequest request);

// The raw answer body of a request that kept it, else the answer as JSON text:
// what Global::updateData takes.
Json rawAnswerBody(const Json& answer);

}  // namespace zvk::api
