/*
 * Counts connection attempts per day and build, stores the counts, and sends those of one past day
 * at a time. Begin, finish and sync only queue steps; a single pump runs them one after another,
 * so a step can await a save without another one changing the windows. Steps carry the generation
 * and owner they were queued under and stop once either has changed. An attempt counts as
 * interrupted from its begin step and moves to its real outcome when it finishes, so a process
 * that dies leaves a correct count behind.
 */
#include "proxy/summary/connection_summary.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "api/identity/build_identity.h"
#include "api/telemetry/network_health_receipt.h"
#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/crypto/bytes.h"
#include "core/crypto/digest.h"
#include "core/crypto/random.h"
#include "core/util/regex.h"

namespace zvk::proxy {

namespace {

constexpr std::array<StartOutcome, 6> kOutcomes{StartOutcome::successes, StartOutcome::prepare,   StartOutcome::native,
                                                StartOutcome::ready,     StartOutcome::cancelled, StartOutcome::interrupted};
constexpr std::array<StartProtocol, 3> kProtocols{StartProtocol::rvv, StartProtocol::trojan, StartProtocol::unknown};

// The form that beginStep makes: 16 random bytes as 32 lowercase hex digits. Capitals are refused.
bool isSummaryId(const std::string& text) {
  if (text.size() != 32) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Refuses fractions, text and null, so a missing field needs no check of its own.
std::optional<std::int64_t> integer(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  return value.get<std::int64_t>();
}

// Rounds down on both sides of zero. Plain division would put -1 ms into day 0; here it gives day
// -1.
std::int64_t floorDay(std::int64_t ms) {
  return ms >= 0 ? ms / ConnectionSummary::kDayMs : -((-ms + ConnectionSummary::kDayMs - 1) / ConnectionSummary::kDayMs);
}

}  // namespace

// Keys of the stored and sent counts. The tables here are indexed by the enum's value, so their
// order has to follow its declaration.
std::string_view outcomeKey(StartOutcome outcome) {
  static constexpr std::array<std::string_view, 6> kKeys{"successes",  "fail_prepare", "fail_native",
                                                         "fail_ready", "cancelled",    "interrupted"};
  return kKeys[static_cast<std::size_t>(outcome)];
}

std::string_view outcomeName(StartOutcome outcome) {
  static constexpr std::array<std::string_view, 6> kNames{"successes", "prepare",   "native",
                                                          "ready",     "cancelled", "interrupted"};
  return kNames[static_cast<std::size_t>(outcome)];
}

// These names are also written to the pending lists on disk and read back by protocolFromName, so
// changing one makes stored entries unreadable.
std::string_view protocolName(StartProtocol protocol) {
  static constexpr std::array<std::string_view, 3> kNames{"rvv", "trojan", "unknown"};
  return kNames[static_cast<std::size_t>(protocol)];
}

std::string_view protocolLabel(StartProtocol protocol) {
  static constexpr std::array<std::string_view, 3> kLabels{"RVV", "Trojan", "unknown"};
  return kLabels[static_cast<std::size_t>(protocol)];
}

std::optional<StartProtocol> protocolFromName(std::string_view name) {
  for (auto protocol : kProtocols)
    if (protocolName(protocol) == name) return protocol;
  return std::nullopt;
}

// ---- the attempt

ConnectionAttempt::ConnectionAttempt(Callback callback, bool keepsMarks)
    : callback_(std::move(callback)), started_(core::Clock::current().now()), keepsMarks_(keepsMarks) {
  // The first mark at 0 ms stands for the preparation that begins with the attempt.
  if (keepsMarks_) marks_.push_back({0, StartOutcome::prepare});
}

std::int64_t ConnectionAttempt::elapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(core::Clock::current().now() - started_).count();
}

// The stage is updated even when marks are not kept or the list is full.
void ConnectionAttempt::setStage(StartOutcome stage) {
  stage_ = stage;
  mark(stage, false);
}

// A repeated stage is skipped unless it is a retry, which gets a mark of its own. A full list
// drops the new mark and keeps the early ones.
void ConnectionAttempt::mark(StartOutcome stage, bool retry) {
  if (finished_ || !keepsMarks_ || marks_.size() >= kMaxMarks) return;
  if (!marks_.empty() && marks_.back().stage == stage && !retry) return;
  marks_.push_back({elapsedMs(), stage});
}

void ConnectionAttempt::finish(StartOutcome outcome) {
  if (finished_) return;
  // Set before the callback, so a second finish, even from inside it, does nothing and an attempt
  // is counted once.
  finished_ = true;
  if (callback_) callback_(outcome, elapsedMs(), marks_);
}

// ---- windows

std::int64_t ConnectionSummary::Window::attempts() const {
  std::int64_t sum = 0;
  for (auto count : counters) sum += count;
  return sum;
}

// Builds both forms of a window. The stored form adds the metrics and traces still pending, which
// a later start reports as interrupted; the sent form leaves them out.
Json ConnectionSummary::Window::payload(bool stored) const {
  Json out = Json::object();
  out["schema"] = 1;
  out["summary_id"] = id;
  out["period_start_ms"] = day * kDayMs;
  out["period_end_ms"] = day * kDayMs + kDayMs;
  out["app_version"] = version;
  if (commit) out["build_commit"] = *commit;
  out["attempts"] = attempts();
  for (auto outcome : kOutcomes) out[std::string(outcomeKey(outcome))] = counters[static_cast<std::size_t>(outcome)];
  out["ready_ms_sum"] = readySum;
  const auto successes = counters[0];
  // Rounded to the nearest millisecond: 2 successes with a sum of 3001 give 1501. Without
  // successes it is 0, which avoids a division by zero.
  out["ready_ms_avg"] = successes > 0 ? static_cast<std::int64_t>(std::llround(static_cast<double>(readySum) / successes)) : 0;
  if (stored) {
    Json metrics = Json::object();
    for (auto protocol : kProtocols)
      if (metricPending[static_cast<std::size_t>(protocol)] > 0)
        metrics[std::string(protocolName(protocol))] = metricPending[static_cast<std::size_t>(protocol)];
    if (!metrics.empty()) out["metric_pending"] = metrics;
    Json traceList = Json::array();
    for (const auto& pending : traces) traceList.push_back({std::string(protocolName(pending.protocol)), pending.startMs});
    if (!traceList.empty()) out["trace_pending"] = traceList;
  }
  return out;
}

// Accepts a stored window only when all its fields agree, since the file may be damaged or come
// from another day. Open attempts, traces and pending metrics are not restored: nothing is running
// after a load, and loadStep handles the pending lists from the JSON itself.
std::optional<ConnectionSummary::Window> ConnectionSummary::Window::restore(const Json& object, std::int64_t today) {
  if (!object.is_object()) return std::nullopt;
  if (integer(object.value("schema", Json())) != 1) return std::nullopt;
  const auto start = integer(object.value("period_start_ms", Json()));
  // A start that is not a whole day would shift the window when it is written again.
  if (!start || *start % kDayMs != 0) return std::nullopt;
  Window window;
  window.day = *start / kDayMs;
  // The same span that prune keeps: on day 100 the days 93 to 100 pass.
  if (window.day < today - 7 || window.day > today) return std::nullopt;
  const auto version = object.value("app_version", Json());
  if (!api::BuildIdentity::validVersion(version)) return std::nullopt;
  window.version = version.get<std::string>();
  const auto id = object.value("summary_id", Json());
  if (!id.is_string() || !isSummaryId(id.get<std::string>())) return std::nullopt;
  window.id = id.get<std::string>();
  if (object.contains("build_commit")) {
    const auto& commit = object["build_commit"];
    const auto shortForm = api::BuildIdentity::shortCommit(commit);
    // The commit must already equal its own short form; a longer one is refused, not cut.
    if (!commit.is_string() || !shortForm || *shortForm != commit.get<std::string>()) return std::nullopt;
    window.commit = *shortForm;
  }
  for (auto outcome : kOutcomes) {
    const auto count = integer(object.value(std::string(outcomeKey(outcome)), Json()));
    // Bounding each count first also keeps the sum below from overflowing.
    if (!count || *count < 0 || *count > kMaxCount) return std::nullopt;
    window.counter(outcome) = *count;
  }
  const auto sum = window.attempts();
  // An empty window is never stored, so a sum of 0 is refused, as is a stored total that differs
  // from the sum.
  if (sum < 1 || sum > kMaxCount || integer(object.value("attempts", Json())) != sum) return std::nullopt;
  const auto ready = integer(object.value("ready_ms_sum", Json()));
  // finishStep adds at most kMaxReadyMs per success, so a larger sum cannot be genuine. With no
  // successes it must be 0.
  if (!ready || *ready < 0 || *ready > window.counter(StartOutcome::successes) * kMaxReadyMs) return std::nullopt;
  window.readySum = *ready;
  return window;
}

void ConnectionSummary::Window::discardTraces() {
  for (auto& pending : traces) {
    // A trace that throws must not keep the others from being discarded.
    try {
      if (pending.trace) pending.trace->discard();
    } catch (...) {
    }
  }
  traces.clear();
}

// ---- the summary

struct ConnectionSummary::Step {
  bool done = false;
  // Weak, so a waiter that has gone away does not leave its timer behind.
  std::vector<std::weak_ptr<asio::steady_timer>> waiters;
};

// What a begin step counted, so that its finish undoes exactly that.
struct ConnectionSummary::BeginRecord {
  std::uint64_t generation = 0;
  std::optional<std::string> owner;
  StartProtocol protocol = StartProtocol::unknown;
  bool counted = false;
  std::string windowId;
  std::shared_ptr<ConnectionTrace> trace;
};

std::shared_ptr<ConnectionSummary> ConnectionSummary::create(asio::any_io_executor executor, std::string version,
                                                             std::optional<std::string> shortCommit, SummaryOperations ops) {
  return std::make_shared<ConnectionSummary>(std::move(executor), std::move(version), std::move(shortCommit), std::move(ops));
}

ConnectionSummary::ConnectionSummary(asio::any_io_executor executor, std::string version,
                                     std::optional<std::string> shortCommit, SummaryOperations ops)
    : executor_(std::move(executor)), version_(std::move(version)), commit_(std::move(shortCommit)), ops_(std::move(ops)) {}

std::int64_t ConnectionSummary::today() const { return floorDay(core::Clock::current().wallMs()); }

// The owner is asked anew as well, because it can change before a sync has noticed and raised the
// generation.
bool ConnectionSummary::stillCurrent(std::uint64_t generation, const std::optional<std::string>& owner) const {
  return generation == generation_ && ops_.owner() == owner;
}

// The pointer holds until windows_ changes. Steps keep the id between them, since a window can be
// pruned or pushed out meanwhile.
ConnectionSummary::Window* ConnectionSummary::windowById(const std::string& id) {
  for (auto& window : windows_)
    if (window.id == id) return &window;
  return nullptr;
}

// Adds a step to the queue and starts the pump unless one is running. The count of queued steps
// includes the one in progress.
std::shared_ptr<ConnectionSummary::Step> ConnectionSummary::serial(StepFn step) {
  auto handle = std::make_shared<Step>();
  ++queued_;
  pending_.emplace_back(std::move(step), handle);
  last_ = handle;
  if (!pumping_) {
    pumping_ = true;
    // The pump holds a shared pointer, so the summary lives until its queue is empty.
    core::spawnDetached(executor_, pump(shared_from_this()));
  }
  return handle;
}

Task<void> ConnectionSummary::pump(std::shared_ptr<ConnectionSummary> self) {
  while (!self->pending_.empty()) {
    auto [fn, handle] = std::move(self->pending_.front());
    self->pending_.pop_front();
    try {
      co_await fn(*self);
    } catch (...) {
      // A failed step ends alone; the queue goes on.
    }
    --self->queued_;
    // Set before the timers are cancelled, so a waiter that arrives later returns at once.
    handle->done = true;
    for (auto& weak : handle->waiters)
      if (auto timer = weak.lock()) timer->cancel();
  }
  // There is no suspension between the empty check and this line, so a new step is either seen by
  // the loop or starts a pump of its own.
  self->pumping_ = false;
}

Task<void> ConnectionSummary::awaitStep(std::shared_ptr<Step> step) {
  if (!step || step->done) co_return;
  // The timer has no real deadline; the pump's cancel is the signal that wakes the waiter.
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  step->waiters.push_back(timer);
  try {
    co_await timer->async_wait(useTask);
  } catch (const boost::system::system_error&) {
    // Cancelled: the step is done (or the waiter gave up).
  }
}

Task<void> ConnectionSummary::sync() { return awaitStep(queueSync()); }

// The same owner needs just a send. The first call or another owner raises the generation, which
// makes the older queued steps quit, and then queues a load ahead of the send.
std::shared_ptr<ConnectionSummary::Step> ConnectionSummary::queueSync() {
  const auto owner = ops_.owner();
  if (started_ && owner == scope_) {
    // With a full queue no step is added, and the caller waits for the last one already queued.
    if (queued_ >= kMaxQueued) return last_;
    const auto generation = generation_;
    return serial([generation, owner](ConnectionSummary& s) { return s.sendStep(generation, owner); });
  }
  const bool first = !started_;
  started_ = true;
  scope_ = owner;
  const auto generation = ++generation_;
  serial([first, generation, owner](ConnectionSummary& s) { return s.loadStep(first, generation, owner); });
  return serial([generation, owner](ConnectionSummary& s) { return s.sendStep(generation, owner); });
}

// Returns null, and nothing is counted, without an owner, with a full queue or with an invalid
// version. Otherwise the returned attempt reports back through its callback when it finishes.
std::shared_ptr<ConnectionAttempt> ConnectionSummary::begin(StartProtocol protocol) {
  const auto owner = ops_.owner();
  if (!owner || queued_ >= kMaxQueued || !api::BuildIdentity::validVersion(version_)) return nullptr;
  // Queues the load ahead of the begin step, or the load would wipe the new count. It also raises
  // the generation, so the record must read it afterwards.
  if (!started_ || scope_ != owner) queueSync();
  auto record = std::make_shared<BeginRecord>();
  record->generation = generation_;
  record->owner = owner;
  record->protocol = protocol;
  // Taken now and not when the step runs, so an attempt begun just before midnight counts for that
  // day even if the queue is slow.
  const auto startMs = core::Clock::current().wallMs();
  const auto day = floorDay(startMs);
  auto self = shared_from_this();
  serial([record, day, startMs](ConnectionSummary& s) { return s.beginStep(record, day, startMs); });
  // An attempt does not keep the summary alive; one that finishes after the summary has gone is
  // ignored.
  std::weak_ptr<ConnectionSummary> weak = self;
  return std::make_shared<ConnectionAttempt>(
      [weak, record](StartOutcome outcome, std::int64_t elapsedMs, std::vector<StageMark> marks) {
        auto summary = weak.lock();
        if (!summary) return;
        summary->serial([record, outcome, elapsedMs, marks = std::move(marks)](ConnectionSummary& s) {
          return s.finishStep(record, outcome, elapsedMs, marks);
        });
      },
      hasTraceSink());
}

// Without an outcome the metric reports a start; with one, an end. A sink that throws does not
// disturb the counting.
void ConnectionSummary::recordMetric(StartProtocol protocol, std::optional<StartOutcome> outcome, int count,
                                     std::int64_t readyMs) {
  if (!ops_.metric) return;
  try {
    ops_.metric(protocol, outcome, count, readyMs);
  } catch (...) {
  }
}

std::shared_ptr<ConnectionTrace> ConnectionSummary::openTrace(StartProtocol protocol, std::int64_t startMs, bool recovered) {
  if (!ops_.openTrace) return nullptr;
  try {
    return ops_.openTrace(protocol, startMs, recovered);
  } catch (...) {
    return nullptr;
  }
}

Task<void> ConnectionSummary::save() {
  Json stored = Json::object();
  stored["scope"] = scope_ ? Json(*scope_) : Json();
  stored["sent_day"] = sentDay_;
  Json list = Json::array();
  for (const auto& window : windows_) list.push_back(window.payload(true));
  stored["windows"] = list;
  co_await ops_.save(stored.dump());
}

// A window later than the given day can exist when the clock was set back; it is dropped like one
// more than 7 days old.
bool ConnectionSummary::prune(std::int64_t day) {
  const auto before = windows_.size();
  std::erase_if(windows_, [&](Window& window) {
    const bool drop = window.day < day - 7 || window.day > day;
    if (drop) window.discardTraces();
    return drop;
  });
  return windows_.size() != before;
}

// Finds or creates the window for this day, version and commit and counts the attempt in it. The
// save at the end puts the count and the pending entries on disk while the attempt is still
// running.
Task<void> ConnectionSummary::beginStep(std::shared_ptr<BeginRecord> record, std::int64_t day, std::int64_t startMs) {
  if (!stillCurrent(record->generation, record->owner)) co_return;
  prune(day);
  Window* window = nullptr;
  for (auto& candidate : windows_)
    if (candidate.day == day && candidate.version == version_ && candidate.commit == commit_) window = &candidate;
  if (!window) {
    // Windows are appended, so the front one is the oldest, and its counts are given up.
    if (windows_.size() >= kMaxWindows) {
      windows_.front().discardTraces();
      windows_.erase(windows_.begin());
    }
    Window fresh;
    fresh.day = day;
    fresh.version = version_;
    fresh.commit = commit_;
    fresh.id = core::crypto::toHex(core::crypto::randomBytes(16));
    windows_.push_back(std::move(fresh));
    window = &windows_.back();
  }
  // The record stays uncounted, so its finish changes nothing either.
  if (window->attempts() >= kMaxCount) co_return;
  ++window->open;
  ++window->counter(StartOutcome::interrupted);
  record->counted = true;
  record->windowId = window->id;
  if (ops_.metric) {
    ++window->metricPending[static_cast<std::size_t>(record->protocol)];
    recordMetric(record->protocol, std::nullopt, 1, 0);
  }
  if (ops_.openTrace) {
    if (auto trace = openTrace(record->protocol, startMs, false)) {
      // A full list gives up its oldest trace, while the attempt behind it stays counted.
      if (window->traces.size() >= kMaxTraces) {
        try {
          if (window->traces.front().trace) window->traces.front().trace->discard();
        } catch (...) {
        }
        window->traces.erase(window->traces.begin());
      }
      window->traces.push_back({trace, record->protocol, startMs});
      record->trace = trace;
    }
  }
  co_await save();
}

Task<void> ConnectionSummary::finishStep(std::shared_ptr<BeginRecord> record, StartOutcome outcome,
                                         std::int64_t elapsedMs, std::vector<StageMark> marks) {
  auto discard = [&] {
    try {
      if (record->trace) record->trace->discard();
    } catch (...) {
    }
  };
  // A record that was not counted, an owner who changed and a window that has gone all end here,
  // with the trace discarded.
  Window* window = record->counted && stillCurrent(record->generation, record->owner) ? windowById(record->windowId) : nullptr;
  if (!window) {
    discard();
    co_return;
  }
  window->open = std::max<std::int64_t>(0, window->open - 1);
  auto& interrupted = window->counter(StartOutcome::interrupted);
  // Moves one count and leaves the total alone: 1 interrupted and 3 successes become 0 and 4. An
  // attempt that really ended as interrupted goes down by one and up again.
  if (interrupted > 0) {
    --interrupted;
    window->counter(outcome) = std::min(kMaxCount, window->counter(outcome) + 1);
  }
  // Only a success adds time, held between 0 and kMaxReadyMs, which keeps the sum within the limit
  // that restore checks.
  const auto readyMs = outcome == StartOutcome::successes ? std::min(std::max<std::int64_t>(elapsedMs, 0), kMaxReadyMs) : 0;
  window->readySum += readyMs;
  if (ops_.metric) {
    auto& pending = window->metricPending[static_cast<std::size_t>(record->protocol)];
    pending = std::max<std::int64_t>(0, pending - 1);
  }
  std::erase_if(window->traces, [&](const PendingTrace& pending) { return pending.trace == record->trace; });
  bool saved = true;
  try {
    // The pending entries leave the disk before the metric and the trace are reported, so a later
    // start does not report them again. After a failed save neither is reported here.
    co_await save();
  } catch (...) {
    saved = false;
  }
  if (!saved || !stillCurrent(record->generation, record->owner)) {
    discard();
    co_return;
  }
  recordMetric(record->protocol, outcome, 1, readyMs);
  if (record->trace) {
    try {
      record->trace->finish(marks, elapsedMs, outcome);
    } catch (...) {
    }
  }
}

// Begins the generation with empty windows. Stored data is read only on the first sync and only
// with an owner; a later change of owner starts from nothing.
Task<void> ConnectionSummary::loadStep(bool first, std::uint64_t generation, std::optional<std::string> owner) {
  if (!stillCurrent(generation, owner)) co_return;
  for (auto& window : windows_) window.discardTraces();
  windows_.clear();
  sentDay_ = -1;
  std::optional<std::string> text;
  if (first && owner) text = co_await ops_.load();
  if (!stillCurrent(generation, owner)) co_return;
  const bool nothingStored = !text;
  if (text && text->size() <= kMaxStoredChars) {
    // Without exceptions, broken text parses to a value that is not an object and is passed over
    // like data of another owner.
    const auto stored = Json::parse(*text, nullptr, false);
    if (stored.is_object() && stored.value("scope", Json()) == Json(*owner) && stored.value("windows", Json()).is_array()) {
      const auto day = today();
      const auto sent = integer(stored.value("sent_day", Json()));
      // A stored day further ahead than tomorrow is ignored, or it would block sending until that
      // day came.
      if (sent && *sent <= day + 1) sentDay_ = *sent;
      const auto& list = stored["windows"];
      bool allRestored = true;
      struct Recovered {
        StartProtocol protocol;
        int count;
      };
      std::vector<Recovered> metrics;
      std::vector<std::pair<StartProtocol, std::int64_t>> traces;
      for (std::size_t i = 0; i < list.size(); ++i) {
        auto window = i < kMaxWindows ? Window::restore(list[i], day) : std::nullopt;
        if (!window) {
          allRestored = false;
          continue;
        }
        const auto& object = list[i];
        const auto interrupted = window->counter(StartOutcome::interrupted);
        if (ops_.openTrace && object.contains("trace_pending") && object["trace_pending"].is_array()) {
          const auto& pending = object["trace_pending"];
          // No more traces than interrupted attempts: 3 stored traces with a count of 2 give 2.
          const auto n = std::min<std::size_t>({pending.size(), static_cast<std::size_t>(interrupted), kMaxTraces});
          for (std::size_t k = 0; k < n; ++k) {
            const auto& entry = pending[k];
            if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string()) continue;
            const auto protocol = protocolFromName(entry[0].get<std::string>());
            const auto startMs = integer(entry[1]);
            // The start must fall on the window's own day.
            if (protocol && startMs && floorDay(*startMs) == window->day) traces.emplace_back(*protocol, *startMs);
          }
        }
        if (ops_.metric && object.contains("metric_pending") && object["metric_pending"].is_object()) {
          // The protocols share the interrupted count. With 3 interrupted, 2 for rvv leave 1, and
          // a stored 2 for trojan is then skipped.
          auto remaining = interrupted;
          for (auto protocol : kProtocols) {
            const auto count = integer(object["metric_pending"].value(std::string(protocolName(protocol)), Json()));
            if (!count || *count < 1 || *count > remaining) continue;
            remaining -= *count;
            metrics.push_back({protocol, static_cast<int>(*count)});
          }
        }
        windows_.push_back(std::move(*window));
      }
      // The file already matches the memory, so it is not rewritten.
      if (allRestored && metrics.empty() && traces.empty()) co_return;
      // Writes the windows without their pending lists before reporting them, so a crash in
      // between loses a report instead of repeating it.
      co_await save();
      if (!stillCurrent(generation, owner)) co_return;
      for (const auto& metric : metrics) recordMetric(metric.protocol, StartOutcome::interrupted, metric.count, 0);
      for (const auto& [protocol, startMs] : traces) {
        if (auto trace = openTrace(protocol, startMs, true)) {
          try {
            // The real end is unknown, so the trace closes as interrupted with no marks and no
            // time.
            trace->finish({}, 0, StartOutcome::interrupted);
          } catch (...) {
          }
        }
      }
      co_return;
    }
  }
  // With no stored data there is nothing to replace. Otherwise the empty state is written over
  // data that could not be used.
  if (first && owner && nothingStored) co_return;
  co_await save();
}

// Sends the oldest window once its day is over, at most one try a day. Today's window still grows,
// and one with open attempts waits until they finish.
Task<void> ConnectionSummary::sendStep(std::uint64_t generation, std::optional<std::string> owner) {
  if (!stillCurrent(generation, owner)) co_return;
  const auto day = today();
  if (owner && prune(day)) {
    co_await save();
    if (!stillCurrent(generation, owner)) co_return;
  }
  if (sentDay_ >= day || windows_.empty()) co_return;
  const auto& oldest = windows_.front();
  if (oldest.day >= day || oldest.open > 0) co_return;
  const auto id = oldest.id;
  const auto payload = oldest.payload(false);
  // The day is marked and saved before the send, so a failure or a crash is not retried until the
  // next day.
  sentDay_ = day;
  co_await save();
  if (!stillCurrent(generation, owner)) co_return;
  auto answer = co_await core::withTimeout(ops_.send(payload), kSendWait);
  if (!stillCurrent(generation, owner)) co_return;
  // The window goes only when the receipt confirms its id. After a time-out or another answer it
  // stays and is sent later under the same id.
  if (!answer || !*answer || !api::NetworkHealthReceipt::summaryStored(**answer, id)) co_return;
  std::erase_if(windows_, [&](const Window& window) { return window.id == id; });
  co_await save();
}

}  // namespace zvk::proxy
