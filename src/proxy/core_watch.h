// How the client learns that its core is gone: while connected, every second
// the runner is asked whether the core still runs (it sees its child exit; in
// TUN mode it asks the core service), and the core's controller is asked
// whether it answers within its 2 s. A core that exited, or whose controller
// stayed silent (a hung core holds its ports and answers nothing), is shown as
// reconnecting at once and started again: a hung core reads "已连接" for at
// most one period and one controller limit, 3 s.
#pragma once

#include "core/async/async.h"
#include "core/async/clock.h"

namespace zvk::proxy {

class CoreWatch {
 public:
  static constexpr core::Clock::Ms kPeriod{1'000};
  // A loopback controller that leaves a bare GET unanswered for 2 s carries nothing either.
  static constexpr int kSilentChecks = 1;

  // Starts the watch unless it runs; it ends by itself once the client is disconnected.
  static void start(asio::any_io_executor executor);
  static void stop();
  static bool running();
  // The runner's word on the core: true only when it says the core no longer runs
  // (a time-out or an older runner is no verdict).
  static Task<bool> runnerSaysCoreGone();
};

}  // namespace zvk::proxy
