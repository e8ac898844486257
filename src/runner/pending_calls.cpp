/*
 * Pairs answers with waiting coroutines by id, using each entry's timer as the wake-up signal:
 * resolving stores the result, then cancels the timer.
 */
#include "runner/pending_calls.h"

namespace zvk::runner {

std::uint64_t PendingCalls::open() {
  const auto id = ++next_;
  pending_[id] = std::make_shared<Pending>(executor_);
  return id;
}

Task<std::optional<CallResult>> PendingCalls::wait(std::uint64_t id) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) co_return std::nullopt;
  auto pending = it->second;
  // An answer that came before the wait is taken at once; suspending would miss its cancel.
  if (!pending->result) co_await pending->timer.async_wait(useTask);
  pending_.erase(id);
  co_return std::move(pending->result);
}

bool PendingCalls::resolve(std::uint64_t id, CallResult result) {
  const auto it = pending_.find(id);
  // The first answer wins; unknown ids and repeats change nothing.
  if (it == pending_.end() || it->second->result) return false;
  it->second->result = std::move(result);
  it->second->timer.cancel();
  return true;
}

// Waiters wake without a result and return nullopt; each erases its own entry.
void PendingCalls::abandonAll() {
  for (auto& [id, pending] : pending_) pending->timer.cancel();
}

}  // namespace zvk::runner
