#include "diag/diagnostic_snapshot.h"

#include "core/async/clock.h"
#include "core/util/regex.h"

namespace zvk::diag {

namespace {

std::optional<std::int64_t> integerIn(const Json& sample, const char* key, std::int64_t low, std::int64_t high) {
  auto it = sample.find(key);
  if (it == sample.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return value;
}

bool isWindowId(const Json& value) {
  static const core::Regex pattern("^[0-9a-f]{16}$");
  return value.is_string() && pattern.search(value.get_ref<const std::string&>());
}

}  // namespace

DiagnosticSnapshot::DiagnosticSnapshot() : started_(core::Clock::current().now()) {}

std::int64_t DiagnosticSnapshot::elapsedUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(core::Clock::current().now() - started_).count();
}

bool DiagnosticSnapshot::recordHealth(const Json& sample) {
  if (!sample.is_object()) return false;
  Json record;
  const auto minutes = integerIn(sample, "online_minutes", 0, 60);
  const auto probes = integerIn(sample, "probes", 0, 720);
  const auto probeOk = probes ? integerIn(sample, "probe_ok", 0, *probes) : std::nullopt;
  if (minutes && probes && probeOk) {
    const auto id = sample.find("window_id");
    if (id != sample.end() && isWindowId(*id)) {
      if (lastWindowId_ == id->get<std::string>()) return false;
      lastWindowId_ = id->get<std::string>();
    }
    record = Json{{"online_minutes", *minutes}, {"probes", *probes}, {"probe_ok", *probeOk}};
  } else {
    const auto phase = sample.find("phase");
    if (phase == sample.end() || !(*phase == "started" || *phase == "recovered" || *phase == "interrupted")) {
      return false;
    }
    record = Json{{"phase", *phase}};
    if (const auto duration = integerIn(sample, "duration_ms", 0, 3600000)) record["duration_s"] = *duration / 1000;
  }
  if (networkHealth_.size() >= kHealthLimit) networkHealth_.pop_front();
  networkHealth_.push_back({elapsedUs(), std::move(record)});
  return true;
}

}  // namespace zvk::diag
