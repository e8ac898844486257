// Why the home screen's sections are empty: fed with every global-data answer
// and failure, read and listened to by the home screen's empty-state notice.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::api {

enum class HomeSection { account, nodes };
enum class HomeEmptyReason { apiFailure, loginRequired, planExpired, permissionDenied, accountRestricted, empty };

// The global-data field a section watches ("user_data", "node_group_list").
std::string_view homeSectionField(HomeSection section);
// "api_failure", "login_required", ...
std::string_view homeEmptyReasonCode(HomeEmptyReason reason);

struct HomeLoadResult {
  HomeEmptyReason reason;
  std::optional<std::int64_t> code;
  bool operator==(const HomeLoadResult&) const = default;
};

class HomeLoadStatus {
 public:
  using Listener = std::function<void()>;
  using TimePoint = std::chrono::system_clock::time_point;

  static HomeLoadStatus& instance();

  void recordResponse(const Json& response, std::string_view fields);
  void recordFailure(std::optional<std::int64_t> code = std::nullopt);

  std::optional<HomeLoadResult> issueFor(HomeSection section) const;
  std::optional<TimePoint> lastSuccessFor(HomeSection section) const;
  bool retrying() const { return retrying_; }

  // Runs the action unless a retry is under way; the action's failure is passed on.
  Task<void> retry(std::function<Task<void>()> action);

  std::uint64_t addListener(Listener listener);
  void removeListener(std::uint64_t id);

  // Forgets everything (tests).
  void reset();

 private:
  void recordIssue(HomeEmptyReason reason, std::optional<std::int64_t> code);
  void notify();

  std::map<HomeSection, HomeLoadResult> issues_;
  std::map<HomeSection, TimePoint> lastSuccess_;
  bool retrying_ = false;
  std::uint64_t nextListener_ = 0;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
};

}  // namespace zvk::api
