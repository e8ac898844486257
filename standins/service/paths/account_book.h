// The stand-in service's accounts, each answering for its own token. A request
// without a token, or with one the service never issued, is the demo
// account's: the service answers the demo user before anyone signs in.
// Thread-safe: the service thread reads while a test adds or changes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nlohmann/json.hpp"

namespace zvk::standins {

struct Account {
  std::int64_t userId = 0;  // 0: the next free id
  std::string email;
  std::string mobile;  // an account signs in with either
  std::string password;
  std::string token;  // empty: a random one
  std::int64_t vipTimeSeconds = 2592000;
  // Laid over the account's "user_data" (the texts and flags the screens show).
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  // What the user did through the service: favourite nodes, messages read
  // beyond those the demo list starts with read, the day's check-in.
  std::set<std::int64_t> collectedNodes;
  std::set<std::int64_t> readMessages;
  bool checkedIn = false;
  bool checkInRewards = true;  // false: the check-in gives nothing ("没获得")
  // The device list's rows ({"device_id", "device_text", "status", ...}).
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  // The demo account comes with months of check-ins, invitations and bills;
  // a new account starts with none.
  bool history = false;
  // The bill rows of what this account bought or redeemed here, newest first.
  nlohmann::ordered_json bills = nlohmann::ordered_json::array();

  // A temporary account (the demo's, whose password the card shows) is not
  // bound to an address yet.
  bool temporary() const;
  // Its client devices that may sign in (the device list's "used").
  int devicesInUse() const;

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
  // The account with this e-mail or mobile number and password (compared as
  // JSON: a number never matches a text).
  std::optional<Account> signIn(const nlohmann::ordered_json& address, const nlohmann::ordered_json& password) const;
  // The account of this e-mail or mobile number.
  std::optional<Account> byAddress(const std::string& address) const;
  bool any(const std::function<bool(const Account&)>& test) const;
  // Changes every account (moving a device from one to another).
  void changeEach(const std::function<void(Account&)>& change);

  // Verification codes sent to an address: a new one replaces the last; a
  // code works once.
  std::string issueCode(const std::string& address);
  std::optional<std::string> lastCode(const std::string& address) const;
  bool takeCode(const std::string& address, const std::string& code);
  // Changes the token's account in place; false for an unknown token.
  bool update(const std::string& token, const std::function<void(Account&)>& change);
  // Changes the account the token answers for (the demo account's for an
  // empty or unknown one), as a request does; gives it as changed.
  Account change(const std::string& token, const std::function<void(Account&)>& change);

 private:
  mutable std::mutex mutex_;
  std::vector<Account> accounts_;  // the demo account first
  std::map<std::string, std::string> codes_;  // by address
};

}  // namespace zvk::standins
