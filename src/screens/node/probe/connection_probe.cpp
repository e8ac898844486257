#include "screens/node/probe/connection_probe.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>

#include "api/request/tls_policy.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/with_timeout.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "psox/exit/probe_targets.h"

namespace zvk::screens::probe {

namespace {

bool isIp(const std::string& text) {
  boost::system::error_code ec;
  asio::ip::make_address(text, ec);
  return !ec && !text.empty();
}

}  // namespace

ConnectionProbe::ConnectionProbe(std::optional<std::string> exitServiceUri, std::optional<int> mixedPort)
    : exitServiceUri_(std::move(exitServiceUri)), mixedPort_(mixedPort) {}

void ConnectionProbe::publish(std::optional<std::string> ip, std::optional<std::int64_t> latency) {
  auto& s = *state_;
  if (s.closed) return;
  if (latency && !s.latencyGiven) {
    s.latencyGiven = true;
    if (s.callbacks.onLatency) s.callbacks.onLatency(*latency);
  }
  if (ip && !s.ipGiven) {
    const std::string trimmed = core::text::trim(*ip);
    if (isIp(trimmed)) {
      s.ipGiven = true;
      if (s.callbacks.onIp) s.callbacks.onIp(trimmed);
    }
  }
}

Task<void> ConnectionProbe::request(std::string url, bool head, Handler handler) {
  auto state = state_;
  api::HttpClientOptions options;
  options.connectTimeoutMs = kTimeoutMs;
  options.receiveTimeoutMs = kTimeoutMs;
  options.strictStatus = false;
  options.maxBodyBytes = kMaxBody;
  if (mixedPort_) options.proxy = "127.0.0.1:" + std::to_string(*mixedPort_);
  auto client = api::TlsPolicy::createHttpClient(std::move(options), kTimeoutMs);
  const std::int64_t start = core::Clock::current().monotonicMs();
  try {
    // The whole exchange, body included, within the bound.
    auto response = co_await core::withTimeout(client->request(head ? "HEAD" : "GET", url, {}, state->cancel),
                                               core::Clock::Ms(kTimeoutMs));
    if (!response) throw std::runtime_error("Probe timed out");
    const std::int64_t elapsed = core::Clock::current().monotonicMs() - start;
    if (!state->closed) {
      if (head) {
        handler(response->status, elapsed, {});
      } else if (response->status == 200) {
        if (response->body.size() > kMaxBody) throw std::runtime_error("Probe response too large");
        handler(response->status, elapsed, core::text::toValidUtf8(response->body));
      }
    }
  } catch (const api::HttpError& e) {
    if (!state->closed) {
      auto error = e.kind() == api::HttpError::Kind::bodyLimit
                       ? std::make_exception_ptr(std::runtime_error("Probe response too large"))
                       : std::current_exception();
      if (state->callbacks.onError) state->callbacks.onError(error);
    }
  } catch (...) {
    if (!state->closed && state->callbacks.onError) state->callbacks.onError(std::current_exception());
  }
  client->close();
}

// A member, not a lambda called in place: the closure of such a lambda dies at
// the end of its statement while the coroutine body still reads its captures.
Task<void> ConnectionProbe::askExitService() {
  if (!exitServiceUri_) co_return;
  co_await request(*exitServiceUri_, false, [this](int, std::int64_t ms, const std::string& body) {
    const Json answer = Json::parse(body, nullptr, false);
    if (!answer.is_object()) throw std::runtime_error("Probe answer is not an object");
    publish(core::field::string(answer, "ip"), ms);
    if (state_->closed) return;
    const Json location = answer.value("location", Json());
    if (state_->callbacks.onLocation)
      state_->callbacks.onLocation(location.is_string() ? core::text::trim(location.get<std::string>()) : std::string());
  });
}

Task<void> ConnectionProbe::run(ProbeCallbacks callbacks) {
  state_->callbacks = std::move(callbacks);
  using namespace asio::experimental::awaitable_operators;
  auto target = request(mixedPort_ ? psox::ProbeTargets::connectivityTargetUrl() : psox::ProbeTargets::directTargetUrl(),
                        true, [this](int status, std::int64_t ms, const std::string&) {
                          if (status == 204) publish(std::nullopt, ms);
                        });
  auto tool = askExitService();
  auto echo = request(psox::ProbeTargets::exitIpUrl, false, [this](int, std::int64_t ms, const std::string& body) {
    const std::string trimmed = core::text::trim(body);
    if (isIp(trimmed)) publish(trimmed, ms);
  });
  auto trace = request(psox::ProbeTargets::cdnTraceUrl(), false, [this](int, std::int64_t, const std::string& body) {
    for (const auto& line : core::text::split(body, '\n')) {
      if (line.rfind("ip=", 0) == 0) {
        publish(core::text::trim(line.substr(3)), std::nullopt);
        return;
      }
    }
  });
  co_await (std::move(target) && std::move(tool) && std::move(echo) && std::move(trace));
  // The callbacks may hold their owner: let go of them once done.
  state_->callbacks = {};
}

void ConnectionProbe::close() {
  if (state_->closed) return;
  state_->closed = true;
  state_->cancel.cancel();
  state_->callbacks = {};
}

}  // namespace zvk::screens::probe
