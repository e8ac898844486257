// A race of candidates: one attempt per candidate at once, the first non-null
// result wins and every attempt still running is cancelled.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"

namespace zvk::api {

template <class T>
using RaceProbe = std::function<Task<std::optional<T>>(std::string candidate, core::CancelToken token)>;

namespace detail {

template <class T>
struct RaceState {
  std::optional<std::optional<T>> slot;
  std::map<std::size_t, core::CancelToken> live;
  core::CancelToken done;

  void finish(std::optional<T> value) {
    if (slot) return;
    slot.emplace(std::move(value));
    auto losers = std::move(live);
    live.clear();
    for (auto& [index, token] : losers) token.cancel();
    done.cancel();
  }
};

template <class T>
Task<void> raceAttempt(std::shared_ptr<RaceState<T>> state, std::size_t index, std::string candidate,
                       core::CancelToken token, RaceProbe<T> probe) {
  std::optional<T> result;
  try {
    result = co_await probe(std::move(candidate), token);
  } catch (const std::exception&) {
    result.reset();
  }
  state->live.erase(index);
  if (result || state->live.empty()) state->finish(std::move(result));
}

}  // namespace detail

// Null when the parent is or becomes cancelled, when the time-out fires first
// or when every attempt gave null (as soon as the last one ends). A probe
// that throws counts as null.
template <class T>
Task<std::optional<T>> firstHttpSuccess(std::vector<std::string> candidates, RaceProbe<T> probe,
                                        std::optional<core::Clock::Ms> timeout = std::nullopt,
                                        std::optional<core::CancelToken> parent = std::nullopt) {
  if ((parent && parent->cancelled()) || candidates.empty()) co_return std::nullopt;
  auto state = std::make_shared<detail::RaceState<T>>();
  core::CancelToken::Registration parentRegistration;
  if (parent) {
    parentRegistration = parent->onCancel([weak = std::weak_ptr(state)] {
      if (auto alive = weak.lock()) alive->finish(std::nullopt);
    });
  }
  // Every attempt is registered before any can end, so an attempt that fails
  // at once cannot end the race while others are still to start.
  std::vector<core::CancelToken> tokens(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) state->live.emplace(i, tokens[i]);
  const auto executor = co_await asio::this_coro::executor;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    core::spawnDetached(executor, detail::raceAttempt<T>(state, i, std::move(candidates[i]), tokens[i], probe));
  }
  if (!state->slot) {
    // Far enough away never to fire when there is no time-out.
    const core::Clock::Ms wait = timeout ? *timeout : core::Clock::Ms(std::chrono::hours(24 * 365));
    const bool fired = co_await core::Clock::current().sleep(wait, state->done);
    if (fired) state->finish(std::nullopt);
  }
  co_return std::move(*state->slot);
}

}  // namespace zvk::api
