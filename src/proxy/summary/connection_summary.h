// Per-day counts of the signed-in user's connection attempts, kept in the
// store so that they survive restarts and crashes, and sent once per day. An
// attempt counts as interrupted until it finishes, so one cut by a crash
// comes back as interrupted at the next start.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/util/json.h"

namespace zvk::proxy {

enum class StartOutcome { successes, prepare, native, ready, cancelled, interrupted };
enum class StartProtocol { rvv, trojan, unknown };

// "successes", "fail_prepare", ...: the window's keys.
std::string_view outcomeKey(StartOutcome outcome);
// "successes", "prepare", ...: the member names.
std::string_view outcomeName(StartOutcome outcome);
// "rvv", "trojan", "unknown" (stored); "RVV", "Trojan", "unknown" (metrics and traces).
std::string_view protocolName(StartProtocol protocol);
std::string_view protocolLabel(StartProtocol protocol);
std::optional<StartProtocol> protocolFromName(std::string_view name);

struct StageMark {
  std::int64_t offsetMs;
  StartOutcome stage;
};

// One connection trace of the crash-report side.
class ConnectionTrace {
 public:
  virtual ~ConnectionTrace() = default;
  virtual void finish(const std::vector<StageMark>& marks, std::int64_t elapsedMs, StartOutcome outcome) = 0;
  virtual void discard() = 0;
};

struct SummaryOperations {
  std::function<Task<std::optional<std::string>>()> load;
  // Throws when the store fails.
  std::function<Task<void>(std::string text)> save;
  // The API's answer map, or nothing when it was not sent.
  std::function<Task<std::optional<Json>>(Json payload)> send;
  // Optional sinks; a failing sink is ignored.
  std::function<std::shared_ptr<ConnectionTrace>(StartProtocol, std::int64_t startMs, bool recovered)> openTrace;
  std::function<void(StartProtocol, std::optional<StartOutcome>, int count, std::int64_t readyMs)> metric;
  // The signed-in owner's key, or nothing.
  std::function<std::optional<std::string>()> owner;
};

class ConnectionSummary;

class ConnectionAttempt {
 public:
  using Callback = std::function<void(StartOutcome, std::int64_t elapsedMs, std::vector<StageMark>)>;
  static constexpr std::size_t kMaxMarks = 12;

  ConnectionAttempt(Callback callback, bool keepsMarks);

  StartOutcome stage() const { return stage_; }
  void setStage(StartOutcome stage);
  void retryConfiguration() { mark(StartOutcome::prepare, false); }
  void retryNative() { mark(StartOutcome::native, true); }
  // Ends the attempt once; a second call does nothing.
  void finish(StartOutcome outcome);
  bool finished() const { return finished_; }
  const std::vector<StageMark>& marks() const { return marks_; }

 private:
  void mark(StartOutcome stage, bool retry);
  std::int64_t elapsedMs() const;

  Callback callback_;
  core::Clock::TimePoint started_;
  bool finished_ = false;
  bool keepsMarks_;
  StartOutcome stage_ = StartOutcome::prepare;
  std::vector<StageMark> marks_;
};

class ConnectionSummary : public std::enable_shared_from_this<ConnectionSummary> {
 public:
  static constexpr std::size_t kMaxWindows = 7;
  static constexpr std::int64_t kMaxCount = 100'000;
  static constexpr std::int64_t kMaxReadyMs = 600'000;
  static constexpr std::size_t kMaxStoredChars = 8192;
  static constexpr int kMaxQueued = 120;
  static constexpr std::size_t kMaxTraces = 4;
  static constexpr std::int64_t kDayMs = 86'400'000;
  static constexpr core::Clock::Ms kSendWait{20'000};

  struct PendingTrace {
    std::shared_ptr<ConnectionTrace> trace;
    StartProtocol protocol;
    std::int64_t startMs;
  };
  struct Window {
    std::int64_t day = 0;
    std::string version;
    std::optional<std::string> commit;
    std::string id;
    std::int64_t open = 0;
    std::array<std::int64_t, 6> counters{};
    std::int64_t readySum = 0;
    std::array<std::int64_t, 3> metricPending{};  // by StartProtocol
    std::vector<PendingTrace> traces;

    std::int64_t attempts() const;
    std::int64_t& counter(StartOutcome outcome) { return counters[static_cast<std::size_t>(outcome)]; }
    // The sent form (no pending keys) or the stored one.
    Json payload(bool stored) const;
    // Nothing unless every field is in range.
    static std::optional<Window> restore(const Json& object, std::int64_t today);
    void discardTraces();
  };

  static std::shared_ptr<ConnectionSummary> create(asio::any_io_executor executor, std::string version,
                                                   std::optional<std::string> shortCommit, SummaryOperations ops);

  // Nothing without an owner, with a full queue or an invalid build version.
  std::shared_ptr<ConnectionAttempt> begin(StartProtocol protocol = StartProtocol::unknown);
  // Queues the load (first sync or new owner) and the send; completes after the last queued step.
  Task<void> sync();

  bool hasMetricSink() const { return static_cast<bool>(ops_.metric); }
  bool hasTraceSink() const { return static_cast<bool>(ops_.openTrace); }
  const std::vector<Window>& windows() const { return windows_; }
  std::int64_t sentDay() const { return sentDay_; }
  int queued() const { return queued_; }

  ConnectionSummary(asio::any_io_executor executor, std::string version, std::optional<std::string> shortCommit,
                    SummaryOperations ops);

 private:
  struct Step;
  struct BeginRecord;
  using StepFn = std::function<Task<void>(ConnectionSummary&)>;

  std::shared_ptr<Step> serial(StepFn step);
  std::shared_ptr<Step> queueSync();
  static Task<void> pump(std::shared_ptr<ConnectionSummary> self);
  static Task<void> awaitStep(std::shared_ptr<Step> step);

  Task<void> beginStep(std::shared_ptr<BeginRecord> record, std::int64_t day, std::int64_t startMs);
  Task<void> finishStep(std::shared_ptr<BeginRecord> record, StartOutcome outcome, std::int64_t elapsedMs,
                        std::vector<StageMark> marks);
  Task<void> loadStep(bool first, std::uint64_t generation, std::optional<std::string> owner);
  Task<void> sendStep(std::uint64_t generation, std::optional<std::string> owner);

  bool stillCurrent(std::uint64_t generation, const std::optional<std::string>& owner) const;
  Task<void> save();
  bool prune(std::int64_t day);
  std::int64_t today() const;
  Window* windowById(const std::string& id);
  void recordMetric(StartProtocol protocol, std::optional<StartOutcome> outcome, int count, std::int64_t readyMs);
  std::shared_ptr<ConnectionTrace> openTrace(StartProtocol protocol, std::int64_t startMs, bool recovered);

  asio::any_io_executor executor_;
  std::string version_;
  std::optional<std::string> commit_;
  SummaryOperations ops_;
  std::vector<Window> windows_;
  std::optional<std::string> scope_;
  bool started_ = false;
  std::uint64_t generation_ = 0;
  std::int64_t sentDay_ = -1;
  int queued_ = 0;
  std::deque<std::pair<StepFn, std::shared_ptr<Step>>> pending_;
  bool pumping_ = false;
  std::shared_ptr<Step> last_;
};

}  // namespace zvk::proxy
