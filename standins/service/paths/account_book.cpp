/*
 * Holds the accounts and the latest code per address under one lock. Lookups hand out copies, so
 * edits reach the book only through callbacks that run with the lock held and should not call the
 * book again. For an unknown token forToken() and change() fall back to the first account, which
 * the constructor adds, while update() reports false.
 */
#include "service/paths/account_book.h"

#include <algorithm>
#include <stdexcept>

#include "service/demo_api.h"

namespace zvk::standins {

Json Account::userData() const {
  Json data = {{"user_id", userId}, {"email", email.empty() ? mobile : email}, {"token", token}, {"vip_time_seconds", vipTimeSeconds}};
  // Laid over the basic values, so a field of the same name wins.
  for (const auto& [key, value] : fields.items()) data[key] = value;
  return data;
}

bool Account::temporary() const {
  const auto raw = fields.find("password_raw");
  return raw != fields.end() && raw->is_string() && !raw->get<std::string>().empty();
}

int Account::devicesInUse() const {
  int used = 0;
  // A row counts unless its status is 1; a missing status counts as in use.
  for (const auto& d : devices)
    if (d.value("device_type", 0) == 0 && d.value("status", 0) != 1) ++used;
  return used;
}

AccountBook::AccountBook(Account demo) { add(std::move(demo)); }

std::string AccountBook::add(Account account) {
  std::lock_guard lock(mutex_);
  if (account.token.empty()) account.token = randomHex(16);
  if (account.userId == 0) {
    // Takes one more than the highest id, but at least 10001: ids 5 and 10007 give 10008.
    account.userId = 10001;
    for (const auto& a : accounts_) account.userId = std::max(account.userId, a.userId + 1);
  }
  // Empty addresses are not compared, so many accounts may lack an e-mail or a number. A clash
  // throws before anything is stored.
  for (const auto& a : accounts_) {
    if (a.token == account.token) throw std::invalid_argument("an account has this token already");
    if (!account.email.empty() && a.email == account.email) throw std::invalid_argument("an account has this e-mail already");
    if (!account.mobile.empty() && a.mobile == account.mobile) throw std::invalid_argument("an account has this number already");
  }
  accounts_.push_back(std::move(account));
  return accounts_.back().token;
}

Account AccountBook::forToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.token == token; });
  return it == accounts_.end() ? accounts_.front() : *it;
}

namespace {
bool hasAddress(const Account& a, const Json& address) {
  // Without the empty tests, an empty address would match the first account lacking an e-mail or
  // number.
  return (!a.email.empty() && address == a.email) || (!a.mobile.empty() && address == a.mobile);
}
}  // namespace

std::optional<Account> AccountBook::signIn(const Json& address, const Json& password) const {
  std::lock_guard lock(mutex_);
  for (const auto& a : accounts_) {
    if (hasAddress(a, address) && password == a.password) return a;
  }
  return std::nullopt;
}

std::optional<Account> AccountBook::byAddress(const std::string& address) const {
  std::lock_guard lock(mutex_);
  for (const auto& a : accounts_) {
    if (hasAddress(a, address)) return a;
  }
  return std::nullopt;
}

bool AccountBook::any(const std::function<bool(const Account&)>& test) const {
  std::lock_guard lock(mutex_);
  return std::any_of(accounts_.begin(), accounts_.end(), test);
}

void AccountBook::changeEach(const std::function<void(Account&)>& change) {
  std::lock_guard lock(mutex_);
  for (auto& a : accounts_) change(a);
}

std::string AccountBook::issueCode(const std::string& address) {
  const std::string hex = randomHex(4);
  // Always six digits, 100000 to 999999: a drawn 900005 leaves 5 and gives 100005.
  const std::string code = std::to_string(100000 + std::stoul(hex, nullptr, 16) % 900000);
  std::lock_guard lock(mutex_);
  // A newer code replaces the older one for that address.
  codes_[address] = code;
  return code;
}

std::optional<std::string> AccountBook::lastCode(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const auto it = codes_.find(address);
  if (it == codes_.end()) return std::nullopt;
  return it->second;
}

bool AccountBook::takeCode(const std::string& address, const std::string& code) {
  std::lock_guard lock(mutex_);
  const auto it = codes_.find(address);
  // A wrong code leaves the stored one in place; a right one is erased and works once.
  if (it == codes_.end() || code.empty() || it->second != code) return false;
  codes_.erase(it);
  return true;
}

bool AccountBook::update(const std::string& token, const std::function<void(Account&)>& change) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.token == token; });
  if (it == accounts_.end()) return false;
  change(*it);
  return true;
}

Account AccountBook::change(const std::string& token, const std::function<void(Account&)>& change) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.token == token; });
  if (it == accounts_.end()) it = accounts_.begin();
  // `change` here is the callback, which hides the method's name. The copy returned is taken under
  // the same lock, so it shows exactly this edit.
  change(*it);
  return *it;
}

}  // namespace zvk::standins
