#include "api/request/name_lookup.h"

#include <exception>
#include <memory>

#include <boost/system/system_error.hpp>

#include "core/async/spawn.h"

namespace zvk::api {

namespace {

NameLookup::Function& replacement() {
  static NameLookup::Function lookup;
  return lookup;
}

struct Pending {
  explicit Pending(const asio::any_io_executor& executor) : wake(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer wake;
  bool done = false;
  NameLookup::Endpoints endpoints;
  std::exception_ptr error;
};

Task<void> runLookup(std::shared_ptr<Pending> pending, NameLookup::Function lookup, std::string host,
                     std::uint16_t port) {
  try {
    pending->endpoints = co_await lookup(std::move(host), port);
  } catch (...) {
    pending->error = std::current_exception();
  }
  pending->done = true;
  pending->wake.cancel();
}

}  // namespace

Task<NameLookup::Endpoints> NameLookup::system(std::string host, std::uint16_t port) {
  asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [error, results] = co_await resolver.async_resolve(host, std::to_string(port), useTask);
  if (error) throw boost::system::system_error(error);
  co_return Endpoints(results.begin(), results.end());
}

NameLookup::Function NameLookup::current() {
  if (replacement()) return replacement();
  return [](std::string host, std::uint16_t port) { return system(std::move(host), port); };
}

void NameLookup::use(Function lookup) { replacement() = std::move(lookup); }

Task<std::optional<NameLookup::Endpoints>> NameLookup::until(Function lookup, std::string host, std::uint16_t port,
                                                             std::vector<core::CancelToken> stops) {
  for (const auto& stop : stops) {
    if (stop.cancelled()) co_return std::nullopt;
  }
  auto executor = co_await asio::this_coro::executor;
  auto pending = std::make_shared<Pending>(executor);
  std::vector<core::CancelToken::Registration> registrations;
  for (const auto& stop : stops) {
    registrations.push_back(stop.onCancel([weak = std::weak_ptr<Pending>(pending)] {
      if (auto p = weak.lock()) p->wake.cancel();
    }));
  }
  // A lookup that answers at once has set done before the wait below begins.
  core::spawnDetached(executor, runLookup(pending, std::move(lookup), std::move(host), port));
  if (!pending->done) co_await pending->wake.async_wait(useTask);
  if (!pending->done) co_return std::nullopt;
  if (pending->error) std::rethrow_exception(pending->error);
  co_return std::move(pending->endpoints);
}

}  // namespace zvk::api
