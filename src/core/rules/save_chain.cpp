#include "core/rules/save_chain.h"

namespace zvk::core {

std::map<const void*, SaveChain::Lane>& SaveChain::lanes() {
  static std::map<const void*, Lane> all;
  return all;
}

Task<std::unique_ptr<SaveChain::Turn>> SaveChain::wait(const void* store) {
  auto& all = lanes();
  auto found = all.find(store);
  if (found == all.end()) {
    all.emplace(store, Lane{});
    co_return std::make_unique<Turn>(store);
  }
  auto waiter = std::make_shared<Waiter>();
  waiter->timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                       asio::steady_timer::time_point::max());
  found->second.waiters.push_back(waiter);
  co_await waiter->timer->async_wait(useTask);
  if (!waiter->granted) {
    // Cancelled from outside while waiting: leave the queue.
    auto lane = all.find(store);
    if (lane != all.end()) std::erase(lane->second.waiters, waiter);
    throw std::runtime_error("save cancelled");
  }
  co_return std::make_unique<Turn>(store);
}

SaveChain::Turn::~Turn() {
  auto& all = lanes();
  auto lane = all.find(store_);
  if (lane == all.end()) return;
  if (lane->second.waiters.empty()) {
    all.erase(lane);
    return;
  }
  auto next = lane->second.waiters.front();
  lane->second.waiters.pop_front();
  next->granted = true;
  next->timer->cancel();
}

}  // namespace zvk::core
