// The checks that stop the service for an account that may no longer use it,
// run by the home scaffold after each data refresh: an account the service
// marks abnormal (30012), VIP time run out, cycle traffic used up.
#pragma once

#include <functional>
#include <memory>

#include "core/async/async.h"
#include "shell/scaffold_context.h"

namespace zvk::shell {

class Checker {
 public:
  static constexpr int kAccountAbnormalCode = 30012;
  static constexpr auto kExitDelay = std::chrono::milliseconds(310);

  // The abnormal-account notice, once: not over another page or dialog. Its
  // stop starts the moment it opens.
  static void checkAccountStatus(const std::shared_ptr<ScaffoldContext>& context);
  // true: the time is fine or the data cannot be trusted; false: used up.
  static bool checkVipTime(const std::shared_ptr<ScaffoldContext>& context);
  // true: the traffic is fine or the data cannot be trusted; false: used up.
  static bool checkCycleFlow(const std::shared_ptr<ScaffoldContext>& context);
  // The three in order; when a boolean check fails the node list redraws.
  static void checkAll(const std::shared_ptr<ScaffoldContext>& context);
  // A real user, a sign-in token and a successful data request in this run.
  static bool isUserDataReliable();

  // The stop the checks start (ProxyService::stopProxy without the user flag)
  // and the renewal; null: the real ones.
  static inline std::function<Task<bool>()> stopProxy;
  static inline std::function<Task<bool>()> renewAccount;
};

}  // namespace zvk::shell
