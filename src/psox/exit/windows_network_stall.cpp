#include "psox/exit/windows_network_stall.h"

#include <cstdio>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/crypto/random.h"

namespace zvk::psox {

namespace {
std::uint32_t secureRandom() {
  const auto bytes = core::crypto::randomBytes(4);
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}
}  // namespace

WindowsNetworkStall::WindowsNetworkStall(asio::any_io_executor executor, Text appVersion, Text owner, Sink sink,
                                         Random random)
    : executor_(std::move(executor)),
      appVersion_(std::move(appVersion)),
      owner_(std::move(owner)),
      sink_(std::move(sink)),
      random_(random ? std::move(random) : Random(secureRandom)),
      clockStart_(core::Clock::current().monotonicMs()) {}

WindowsNetworkStall::~WindowsNetworkStall() {
  alive_.reset();
  if (stall_) stall_->timer.cancel();
}

std::int64_t WindowsNetworkStall::mono() const { return core::Clock::current().monotonicMs() - clockStart_; }

void WindowsNetworkStall::checkOwner() {
  auto key = owner_ ? owner_() : std::string();
  if (key == ownerKey_) return;
  ownerKey_ = std::move(key);
  if (stall_) {
    stall_->timer.cancel();
    stall_.reset();  // a different user: not published
  }
  ++generation_;
  lastSequence_ = -1;
  waitForHealthy_ = false;
}

void WindowsNetworkStall::expire(bool timerFired) {
  if (!stall_) return;
  if (!timerFired && mono() - stall_->startedMono < kObservationLimitMs) return;
  waitForHealthy_ = true;
  end(stall_->fallbackSelectorOk == true ? "fallback_failed" : "failed", "observation_timeout", "observation_timeout",
      kObservationLimitMs);
}

StallScope WindowsNetworkStall::scope() {
  checkOwner();
  return {generation_, ownerKey_};
}

WindowsNetworkStall::StallPtr WindowsNetworkStall::observe(const StallScope& given, std::int64_t sequence, bool directOk,
                                                           bool tunnelOk, bool interactive, const std::string& network,
                                                           const std::optional<std::string>& protocol) {
  if (!(given == scope()) || given.owner.empty() || sequence <= lastSequence_) return nullptr;
  lastSequence_ = sequence;
  expire(false);
  if (!protocol) return nullptr;
  if (stall_) {
    if (*protocol != stall_->protocolAtEnd) {
      boundary("config_replaced", "settings_change");
      return nullptr;
    }
    stall_->directOk = directOk;
    auto observed = stall_;
    verify(observed, tunnelOk);
    return stall_ == observed ? observed : nullptr;
  }
  if (tunnelOk) {
    waitForHealthy_ = false;
    return nullptr;
  }
  if (waitForHealthy_) return nullptr;
  start(directOk, interactive, network, *protocol);
  return stall_;
}

void WindowsNetworkStall::selector(const StallPtr& stall, const std::string& protocol, bool ok) {
  checkOwner();
  expire(false);
  if (!stall || stall != stall_) return;
  stall_->fallbackSelectorOk = ok || stall_->fallbackSelectorOk == true;
  if (ok) stall_->protocolAtEnd = protocol;
}

void WindowsNetworkStall::verify(const StallPtr& stall, bool tunnelOk) {
  checkOwner();
  expire(false);
  if (!stall || stall != stall_) return;
  if (stall_->fallbackSelectorOk == true) {
    if (!stall_->probeFirstOk) stall_->probeFirstOk = tunnelOk;
    stall_->probeLastOk = tunnelOk;
  }
  if (tunnelOk) end(stall_->fallbackSelectorOk == true ? "fallback_recovered" : "self_recovered", "healthy", "healthy");
}

void WindowsNetworkStall::boundary(const std::string& source, const std::string& reason) {
  checkOwner();
  expire(false);
  if (stall_) end("observation_aborted", reason, source);
  ++generation_;
  lastSequence_ = -1;
  waitForHealthy_ = false;
}

void WindowsNetworkStall::start(bool directOk, bool interactive, const std::string& network, const std::string& protocol) {
  auto stall = std::make_shared<Stall>();
  char hex[33];
  std::uint32_t first = 0;
  for (int i = 0; i < 4; ++i) {
    const auto value = random_();
    if (i == 0) first = value;
    std::snprintf(hex + i * 8, 9, "%08x", value);
  }
  stall->eventId = hex;
  stall->sampled = first % 100 == 0;
  stall->appVersion = appVersion_ ? appVersion_() : std::string();
  stall->network = network;
  stall->protocolAtStart = protocol;
  stall->protocolAtEnd = protocol;
  stall->startedMs = core::Clock::current().wallMs();
  stall->startedMono = mono();
  stall->interactive = interactive;
  stall->directOk = directOk;
  stall_ = stall;
  // The 300-second limit also ends an observation that no further cycle visits.
  core::spawnDetached(executor_, [](WindowsNetworkStall* self, StallPtr stall, std::weak_ptr<bool> alive) -> Task<void> {
    const bool fired = co_await core::Clock::current().sleep(std::chrono::milliseconds(kObservationLimitMs), stall->timer);
    if (fired && !alive.expired() && self->stall_ == stall) self->expire(true);
  }(this, stall, alive_));
  publish(*stall, false, "", "live", "live", 0);
}

void WindowsNetworkStall::end(const std::string& outcome, const std::string& reason, const std::string& source,
                              std::optional<std::int64_t> durationMs) {
  auto stall = std::move(stall_);
  stall_.reset();
  stall->timer.cancel();
  publish(*stall, true, outcome, reason, source, durationMs ? *durationMs : mono() - stall->startedMono);
}

void WindowsNetworkStall::publish(const Stall& stall, bool atEnd, const std::string& outcome, const std::string& reason,
                                  const std::string& source, std::int64_t durationMs) {
  if (!stall.sampled || !sink_) return;
  auto optionalBool = [](const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); };
  Json sample = Json::object();
  sample["schema"] = 6;
  sample["event_id"] = stall.eventId;
  sample["phase"] = !atEnd ? "started" : reason == "healthy" ? "recovered" : "interrupted";
  sample["app_version"] = stall.appVersion;
  sample["end_reason"] = reason;
  sample["end_source"] = source;
  sample["network"] = stall.network;
  sample["started_ms"] = stall.startedMs;
  sample["confirmed_ms"] = stall.startedMs;
  sample["ended_ms"] = stall.startedMs + durationMs;
  sample["duration_ms"] = durationMs;
  sample["recovery_ms"] = reason == "healthy" ? durationMs : -1;
  sample["confirmed"] = 1;
  sample["interactive"] = stall.interactive ? 1 : 0;
  sample["direct_ok"] = stall.directOk ? 1 : 0;
  sample["protocol_at_start"] = stall.protocolAtStart;
  sample["protocol_at_end"] = stall.protocolAtEnd;
  sample["fallback_attempted"] = stall.fallbackSelectorOk.has_value();
  sample["fallback_selector_ok"] = optionalBool(stall.fallbackSelectorOk);
  sample["probe_first_ok"] = optionalBool(stall.probeFirstOk);
  sample["probe_last_ok"] = optionalBool(stall.probeLastOk);
  sample["outcome"] = atEnd ? Json(outcome) : Json(nullptr);
  sink_(sample);
}

}  // namespace zvk::psox
