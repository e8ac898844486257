#include "api/global_data/home_load_status.h"

#include <charconv>
#include <cmath>

#include "api/global_data/answer_fields.h"
#include "core/async/clock.h"

namespace zvk::api {

namespace {

constexpr HomeSection kSections[] = {HomeSection::account, HomeSection::nodes};

std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> codeOf(const Json& response) {
  if (!response.is_object()) return std::nullopt;
  auto it = response.find("code");
  if (it == response.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) return parseInteger(it->get<std::string>());
  return std::nullopt;
}

std::optional<double> numberOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    double out = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return out;
  }
  return std::nullopt;
}

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

bool fieldListed(std::string_view fields, std::string_view field) {
  while (true) {
    const auto comma = fields.find(',');
    if (fields.substr(0, comma) == field) return true;
    if (comma == std::string_view::npos) return false;
    fields.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string_view homeSectionField(HomeSection section) {
  return section == HomeSection::account ? "user_data" : "node_group_list";
}

std::string_view homeEmptyReasonCode(HomeEmptyReason reason) {
  switch (reason) {
    case HomeEmptyReason::apiFailure: return "api_failure";
    case HomeEmptyReason::loginRequired: return "login_required";
    case HomeEmptyReason::planExpired: return "plan_expired";
    case HomeEmptyReason::permissionDenied: return "permission_denied";
    case HomeEmptyReason::accountRestricted: return "account_restricted";
    case HomeEmptyReason::empty: return "empty";
  }
  return "api_failure";
}

HomeLoadStatus& HomeLoadStatus::instance() {
  static HomeLoadStatus status;
  return status;
}

void HomeLoadStatus::recordResponse(const Json& response, std::string_view fields) {
  const auto code = codeOf(response);
  const Json* data = response.is_object() && response.contains("data") ? &response["data"] : nullptr;
  if (code != 0 || data == nullptr || !data->is_object() || data->empty()) {
    HomeEmptyReason reason = HomeEmptyReason::apiFailure;
    if (code == 30001 || code == 30005 || code == 30006) reason = HomeEmptyReason::loginRequired;
    if (code == 30004) reason = HomeEmptyReason::permissionDenied;
    if (code == 30012) reason = HomeEmptyReason::accountRestricted;
    recordIssue(reason, code == 0 ? std::nullopt : code);
    return;
  }

  const Json userData = data->value("user_data", Json());
  bool loggedOut = (userData.is_array() && userData.empty()) || (userData.is_object() && userData.empty());
  if (userData.is_object() && userData.contains("user_id")) {
    const auto& id = userData["user_id"];
    if ((id.is_number() && id.get<double>() == 0) || (id.is_string() && id.get<std::string>() == "0")) {
      loggedOut = true;
    }
  }
  HomeEmptyReason emptyReason = HomeEmptyReason::empty;
  if (userData.is_object() && userData.contains("vip_time_seconds")) {
    const auto seconds = numberOf(userData["vip_time_seconds"]);
    if (seconds && std::isfinite(*seconds) && *seconds <= 0) emptyReason = HomeEmptyReason::planExpired;
  }

  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(core::Clock::current().wallMs()));
  for (const auto section : kSections) {
    const auto field = homeSectionField(section);
    if (!(loggedOut || fields.empty() || fieldListed(fields, field) || data->contains(field))) continue;
    std::optional<HomeEmptyReason> reason;
    if (loggedOut) {
      reason = HomeEmptyReason::loginRequired;
    } else if (section == HomeSection::account) {
      if (userData.is_object() && userData.contains("email") && userData["email"].is_string()) {
        if (isBlank(userData["email"].get<std::string>())) reason = emptyReason;
      } else {
        reason = HomeEmptyReason::apiFailure;
      }
    } else {
      const Json groups = data->value("node_group_list", Json());
      // Stricter than nodeGroupListFault alone: a group without a node list,
      // which the shell keeps as an empty group, is a failure here.
      bool wellFormed = groups.is_array();
      bool anyNodes = false;
      if (wellFormed) {
        for (const auto& group : groups) {
          if (!group.is_object() || !group.contains("node_list") || !group["node_list"].is_array()) {
            wellFormed = false;
            break;
          }
          anyNodes = anyNodes || !group["node_list"].empty();
        }
      }
      // A list the shell refuses whole shows no node: a failure, not a wait.
      if (!wellFormed || !nodeGroupListFault(groups).empty()) {
        reason = HomeEmptyReason::apiFailure;
      } else if (!anyNodes) {
        reason = emptyReason;
      }
    }
    if (reason != HomeEmptyReason::apiFailure) lastSuccess_[section] = now;
    if (!reason) {
      issues_.erase(section);
    } else {
      issues_[section] = HomeLoadResult{*reason, *reason == HomeEmptyReason::apiFailure
                                                     ? std::nullopt
                                                     : std::optional<std::int64_t>(0)};
    }
  }
  notify();
}

void HomeLoadStatus::recordFailure(std::optional<std::int64_t> code) { recordIssue(HomeEmptyReason::apiFailure, code); }

void HomeLoadStatus::recordIssue(HomeEmptyReason reason, std::optional<std::int64_t> code) {
  if (code && (*code < -999999 || *code > 999999)) code.reset();
  for (const auto section : kSections) issues_[section] = HomeLoadResult{reason, code};
  notify();
}

std::optional<HomeLoadResult> HomeLoadStatus::issueFor(HomeSection section) const {
  auto it = issues_.find(section);
  return it == issues_.end() ? std::nullopt : std::optional<HomeLoadResult>(it->second);
}

std::optional<HomeLoadStatus::TimePoint> HomeLoadStatus::lastSuccessFor(HomeSection section) const {
  auto it = lastSuccess_.find(section);
  return it == lastSuccess_.end() ? std::nullopt : std::optional<TimePoint>(it->second);
}

Task<void> HomeLoadStatus::retry(std::function<Task<void>()> action) {
  if (retrying_) co_return;
  retrying_ = true;
  notify();
  std::exception_ptr failure;
  try {
    co_await action();
  } catch (...) {
    failure = std::current_exception();
  }
  retrying_ = false;
  notify();
  if (failure) std::rethrow_exception(failure);
}

std::uint64_t HomeLoadStatus::addListener(Listener listener) {
  listeners_.emplace_back(++nextListener_, std::move(listener));
  return nextListener_;
}

void HomeLoadStatus::removeListener(std::uint64_t id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void HomeLoadStatus::reset() {
  issues_.clear();
  lastSuccess_.clear();
  retrying_ = false;
}

void HomeLoadStatus::notify() {
  auto listeners = listeners_;
  for (auto& [id, listener] : listeners) listener();
}

}  // namespace zvk::api
