// The node list's batch latency tests: every node whose last test is older
// than 30 s (or every node, forced), started 200 + 110 x j ms after the call,
// at most ten at a time in arrival order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "screens/node/home/node_filter_model.h"

namespace zvk::screens::node {

// A counting gate: acquire waits its turn once `limit` holders are in.
class BatchSemaphore {
 public:
  explicit BatchSemaphore(int limit) : limit_(limit) {}
  Task<void> acquire();
  // Hands the slot to the first waiter, else frees it.
  void release();
  int running() const { return running_; }

 private:
  int limit_;
  int running_ = 0;
  std::deque<std::shared_ptr<asio::steady_timer>> waiters_;
};

class NodeLatency {
 public:
  // Measures one node: milliseconds, or a failure code of 0 or below.
  using Pinger = std::function<Task<std::int64_t>(std::string address, std::int64_t port)>;
  // Null restores api::Network::pingMs.
  static void install(Pinger pinger);
  static Task<std::int64_t> ping(std::string address, std::int64_t port);

  // The rows a batch tests, in group and row order.
  static std::vector<ItemState> rowsToTest(const std::vector<GroupState>& groups, bool forceRefresh);

  // Sets the timers and returns; each finished test writes "delay" and calls
  // `tested` with the row. `spawn` starts a task on the page's loop.
  static void startBatch(const std::vector<GroupState>& groups, bool forceRefresh,
                         const std::function<void(Task<void>)>& spawn, std::function<void(const ItemState&)> tested);
};

}  // namespace zvk::screens::node
