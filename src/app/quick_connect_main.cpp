/*
 * Runs one quick-connect exchange over the runner's channel: take the request, refresh it,
 * complete with the answer. The refresh is passed in, so the exchange works with any function of
 * that shape.
 */
#include "app/quick_connect_main.h"

#include "proxy/quick_connect/quick_connect_refresh.h"

namespace zvk::app {

namespace {
// The runner hands the request over at once; the refresh has its own 15 s limit.
constexpr runner::Channels::Ms kTakeRequestWait{5'000};
constexpr runner::Channels::Ms kCompleteWait{5'000};
}  // namespace

QuickConnectRefreshFn quickConnectRefreshAsItStands() {
  return [](Json request) -> Task<Json> {
    auto refreshing = proxy::QuickConnectRefresh::refresh(std::move(request));
    auto config = co_await std::move(refreshing);
    co_return Json(std::move(config));
  };
}

Task<Json> quickConnect(runner::Channels& channels, QuickConnectRefreshFn refresh) {
  Json answer = nullptr;
  try {
    auto taking = channels.invoke(runner::kQuickConnectChannel, "takeRequest", nullptr, kTakeRequestWait);
    const auto request = co_await std::move(taking);
    // A failed call, a request that is not an object or an empty `refresh` leaves the answer null.
    if (request.ok() && request.value().is_object() && refresh) {
      auto refreshing = refresh(request.value());
      answer = co_await std::move(refreshing);
    }
  } catch (const std::exception&) {
    answer = nullptr;
  }
  // Outside the try block, so the runner gets its completion after a failed take or refresh too.
  // The result of this call is not examined.
  auto completing = channels.invoke(runner::kQuickConnectChannel, "complete", answer, kCompleteWait);
  co_await std::move(completing);
  co_return answer;
}

}  // namespace zvk::app
