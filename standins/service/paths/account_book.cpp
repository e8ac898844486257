#include "service/paths/account_book.h"

#include <algorithm>
#include <stdexcept>

#include "service/demo_api.h"

namespace zvk::standins {

Json Account::userData() const {
  Json data = {{"user_id", userId}, {"email", email}, {"token", token}, {"vip_time_seconds", vipTimeSeconds}};
  for (const auto& [key, value] : fields.items()) data[key] = value;
  return data;
}

AccountBook::AccountBook(Account demo) { add(std::move(demo)); }

std::string AccountBook::add(Account account) {
  std::lock_guard lock(mutex_);
  if (account.token.empty()) account.token = randomHex(16);
  if (account.userId == 0) {
    account.userId = 10001;
    for (const auto& a : accounts_) account.userId = std::max(account.userId, a.userId + 1);
  }
  for (const auto& a : accounts_) {
    if (a.token == account.token) throw std::invalid_argument("an account has this token already");
    if (!account.email.empty() && a.email == account.email) throw std::invalid_argument("an account has this e-mail already");
  }
  accounts_.push_back(std::move(account));
  return accounts_.back().token;
}

Account AccountBook::forToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.token == token; });
  return it == accounts_.end() ? accounts_.front() : *it;
}

std::optional<Account> AccountBook::signIn(const Json& email, const Json& password) const {
  std::lock_guard lock(mutex_);
  for (const auto& a : accounts_) {
    if (!a.email.empty() && email == a.email && password == a.password) return a;
  }
  return std::nullopt;
}

bool AccountBook::update(const std::string& token, const std::function<void(Account&)>& change) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.token == token; });
  if (it == accounts_.end()) return false;
  change(*it);
  return true;
}

}  // namespace zvk::standins
