// The stand-in service's accounts, each answering for its own token. A request
// without a token, or with one the service never issued, is the demo
// account's: the service answers the demo user before anyone signs in.
// Thread-safe: the service thread reads while a test adds or changes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nlohmann/json.hpp"

namespace zvk::standins {

struct Account {
  std::int64_t userId = 0;  // 0: the next free id
  std::string email;
  std::string password;
  std::string token;  // empty: a random one
  std::int64_t vipTimeSeconds = 2592000;
  // Laid over the account's "user_data" (the texts and flags the screens show).
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();

  // {"user_id", "email", "token", "vip_time_seconds"}, then the fields.
  nlohmann::ordered_json userData() const;
};

class AccountBook {
 public:
  explicit AccountBook(Account demo);

  // Adds an account and gives its token; throws std::invalid_argument for a
  // token or e-mail another account has.
  std::string add(Account account);
  // The token's account, the demo account for an empty or unknown token.
  Account forToken(const std::string& token) const;
  // The account with this e-mail and password (compared as JSON: a number never matches a text).
  std::optional<Account> signIn(const nlohmann::ordered_json& email, const nlohmann::ordered_json& password) const;
  // Changes the token's account in place; false for an unknown token.
  bool update(const std::string& token, const std::function<void(Account&)>& change);

 private:
  mutable std::mutex mutex_;
  std::vector<Account> accounts_;  // the demo account first
};

}  // namespace zvk::standins
