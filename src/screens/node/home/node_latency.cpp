/*
 * Measures node latency, singly or for a whole list. startBatch picks the rows worth testing and
 * spawns one testOne for each, with staggered starts and one shared BatchSemaphore that limits how
 * many ping at once. Each result is written to the node's JSON before `tested` is told. All pings
 * pass through NodeLatency::ping, which prefers an installed pinger.
 */
#include "screens/node/home/node_latency.h"

#include <chrono>

#include "api/global_data/network.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "psox/android_antiblock.h"
#include "screens/node/home/node_state.h"

namespace zvk::screens::node {

namespace {

// Empty until install is called; ping then falls back to the network.
NodeLatency::Pinger& installed() {
  static NodeLatency::Pinger pinger;
  return pinger;
}

std::string addressOf(const Json& node) {
  auto it = node.find("server_ip");
  if (it == node.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

Task<void> testOne(std::shared_ptr<BatchSemaphore> gate, ItemState row, std::chrono::milliseconds after,
                   std::function<void(const ItemState&)> tested) {
  co_await core::Clock::current().sleep(after);
  // Taken after the sleep, so a test still waiting for its start holds no slot.
  co_await gate->acquire();
  // The slot is freed whether the test answers or throws.
  struct Release {
    std::shared_ptr<BatchSemaphore> gate;
    ~Release() { gate->release(); }
  } release{gate};
  const Json& node = nodeOf(row);
  std::int64_t delay = 0;
  try {
    delay = co_await NodeLatency::ping(addressOf(node), psox::AndroidAntiblock::probePort(node));
  } catch (const std::exception& e) {
    // One node's failure is its own: the batch goes on.
    core::Logger::get("/node/home/effect").log(std::string("测速异常: ") + e.what());
    co_return;
  }
  writeNodeField(row, "delay", delay);
  if (tested) tested(row);
}

}  // namespace

Task<void> BatchSemaphore::acquire() {
  if (running_ < limit_) {
    ++running_;
    co_return;
  }
  // A timer that never expires serves as a wait that only cancel can end.
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                    asio::steady_timer::time_point::max());
  waiters_.push_back(timer);
  // release() cancels the timer once it hands this waiter the slot.
  try {
    co_await timer->async_wait(useTask);
  } catch (const boost::system::system_error&) {
  }
}

void BatchSemaphore::release() {
  if (!waiters_.empty()) {
    // The slot passes straight to the longest waiter, so running_ stays unchanged; lowering it
    // would let a newcomer in as well and exceed the limit.
    auto next = waiters_.front();
    waiters_.pop_front();
    next->cancel();
    return;
  }
  if (running_ > 0) --running_;
}

void NodeLatency::install(Pinger pinger) { installed() = std::move(pinger); }

Task<std::int64_t> NodeLatency::ping(std::string address, std::int64_t port) {
  if (installed()) co_return co_await installed()(std::move(address), port);
  co_return co_await api::Network::pingMs(std::move(address), port);
}

std::vector<ItemState> NodeLatency::rowsToTest(const std::vector<GroupState>& groups, bool forceRefresh) {
  std::vector<ItemState> out;
  for (const auto& g : groups)
    for (const auto& row : g.items) {
      const Json& node = nodeOf(row);
      // A node without an address has nothing to measure (the press skips it too).
      if (addressOf(node).empty() || psox::AndroidAntiblock::probePort(node) <= 0) continue;
      if (forceRefresh || !api::Network::isPingFresh(addressOf(node), psox::AndroidAntiblock::probePort(node)))
        out.push_back(row);
    }
  return out;
}

void NodeLatency::startBatch(const std::vector<GroupState>& groups, bool forceRefresh,
                             const std::function<void(Task<void>)>& spawn, std::function<void(const ItemState&)> tested) {
  // Clears the timestamps of earlier pings, so none counts as fresh any more.
  if (forceRefresh) api::Network::clearPingTimestamps();
  const auto rows = rowsToTest(groups, forceRefresh);
  if (rows.empty()) return;
  // The tasks share ownership, so the gate lives until the last one ends. Starts fall at 200, 310,
  // 420 ms and so on.
  auto gate = std::make_shared<BatchSemaphore>(10);
  for (std::size_t j = 0; j < rows.size(); ++j)
    spawn(testOne(gate, rows[j], std::chrono::milliseconds(200 + 110 * static_cast<std::int64_t>(j)), tested));
}

}  // namespace zvk::screens::node
