// The crash-report client: a hub holds the options and a scope, runs the
// before-send hooks and hands envelopes to its transport. The application has
// one main hub (`Sentry`); connection traces use private hubs that share its
// transport. Everything runs on the event loop; no operation throws.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "diag/sentry/sentry_dsn.h"

namespace zvk::diag {

struct SentryAttachment {
  std::string filename;
  std::string contentType;
  std::string bytes;
  bool addToTransactions = false;
};

// What travels beside one event through its hooks.
struct SentryHint {
  std::vector<SentryAttachment> attachments;
  std::optional<SentryAttachment> screenshot;
};

class SentryScope {
 public:
  Json tags = Json::object();
  Json contexts = Json::object();
  Json extra = Json::object();
  Json user;  // null: none
  std::deque<Json> breadcrumbs;

  static constexpr std::size_t kMaxBreadcrumbs = 100;

  void setTag(const std::string& key, const std::string& value) { tags[key] = value; }
  void removeTag(const std::string& key) { tags.erase(key); }
  void setContext(const std::string& key, Json value) { contexts[key] = std::move(value); }
  void addBreadcrumb(Json crumb);
  void clear() { *this = SentryScope(); }
  // The event's own fields win over the scope's.
  void applyTo(Json& event) const;
};

using SentryEventHook = std::function<std::optional<Json>(Json event, SentryHint& hint)>;
// Structured logs and metrics, in their wire form.
using SentryRecordHook = std::function<std::optional<Json>(Json record)>;
// A sample rate, or no decision (the options' rate applies).
using SentryTracesSampler = std::function<std::optional<double>(const Json& samplingContext)>;
// Hands one serialized envelope to the network and returns at once.
using SentryTransport = std::function<void(const SentryDsn& dsn, std::string envelope)>;

struct SentryOptions {
  std::string dsn;
  std::string release;
  std::string dist;
  std::string environment = "production";
  double sampleRate = 1.0;
  std::optional<double> tracesSampleRate;
  // Transactions as a whole (the ordinary lifecycle), not streamed spans.
  bool transactionLifecycle = true;
  bool sendClientReports = true;
  SentryEventHook beforeSend;
  SentryEventHook beforeSendFeedback;
  SentryEventHook beforeSendTransaction;
  SentryRecordHook beforeSendLog;
  SentryRecordHook beforeSendMetric;
  SentryTracesSampler tracesSampler;
  std::shared_ptr<SentryTransport> transport;
  // Uniform in [0, 1); the default is a seeded pseudo-random generator.
  std::function<double()> random;
};

class SentryHub;

// One open transaction with its child spans; sent by `finish` when sampled.
class SentryTransaction {
 public:
  struct Span {
    std::string spanId;
    std::string op;
    std::string description;
    std::string status;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    Json tags = Json::object();
    Json data = Json::object();
    bool finished = false;
  };

  SentryTransaction(std::shared_ptr<SentryHub> hub, std::string name, std::string op, std::int64_t startMs, bool sampled,
                    std::optional<double> sampleRate);

  bool sampled() const { return sampled_; }
  const std::string& traceId() const { return traceId_; }
  std::int64_t startMs() const { return startMs_; }
  bool finished() const { return finished_; }
  void setTag(const std::string& key, const std::string& value);

  std::size_t startChild(const std::string& op, std::int64_t startMs);
  // Ignored once the span has finished.
  void setSpanTag(std::size_t span, const std::string& key, const std::string& value);
  void finishSpan(std::size_t span, const std::string& status, std::int64_t endMs);
  const std::vector<Span>& spans() const { return spans_; }

  // Sends the transaction event through the hub (nothing when not sampled).
  void finish(const std::string& status, std::int64_t endMs);

 private:
  std::shared_ptr<SentryHub> hub_;
  std::string name_;
  std::string op_;
  std::string traceId_;
  std::string spanId_;
  std::int64_t startMs_;
  bool sampled_;
  std::optional<double> sampleRate_;
  Json tags_ = Json::object();
  std::vector<Span> spans_;
  bool finished_ = false;
};

class SentryHub : public std::enable_shared_from_this<SentryHub> {
 public:
  explicit SentryHub(SentryOptions options);

  const SentryOptions& options() const { return options_; }
  // A hub sends while its DSN is valid, it has a transport and it is not closed.
  bool enabled() const { return dsn_.has_value() && options_.transport && !closed_; }
  void close() { closed_ = true; }
  SentryScope& scope() { return scope_; }

  // The event's id, or the empty id when nothing was sent.
  std::string captureEvent(Json event, SentryHint hint = {},
                           const std::function<void(SentryScope&)>& scopeChange = {}) noexcept;
  std::string captureFeedback(const std::string& message, const std::string& associatedEventId,
                              const std::function<void(SentryScope&)>& scopeChange = {}) noexcept;
  // The id of the last error event sent; the empty id at first.
  const std::string& lastEventId() const { return lastEventId_; }

  // A structured log: attributes are plain values, typed on the way out.
  void log(const std::string& level, const std::string& body, const Json& attributes) noexcept;
  void count(const std::string& name, double value, const Json& attributes) noexcept;
  void distribution(const std::string& name, double value, const std::string& unit, const Json& attributes) noexcept;

  struct TransactionContext {
    std::string name;
    std::string op;
    // An explicit decision skips the sampler.
    std::optional<bool> sampled;
    std::optional<double> sampleRate;
  };
  // Never null; an unsampled transaction sends nothing.
  std::shared_ptr<SentryTransaction> startTransaction(const TransactionContext& context, std::int64_t startMs) noexcept;

  double random();

 private:
  friend class SentryTransaction;
  void prepare(Json& event) const;
  void sendEnvelope(const std::string& eventId, std::vector<struct EnvelopeItem> items);
  void sendRecord(const char* itemType, const char* contentType, Json record, const SentryRecordHook& hook);

  SentryOptions options_;
  std::optional<SentryDsn> dsn_;
  SentryScope scope_;
  std::string lastEventId_;
  bool closed_ = false;
  std::uint64_t randomState_;
};

// The application's main hub, made by the crash-report set-up.
class Sentry {
 public:
  static std::shared_ptr<SentryHub> init(SentryOptions options);
  // Null before init and after close.
  static SentryHub* hub();
  static std::shared_ptr<SentryHub> shared();
  static bool isEnabled();
  static void close();
};

// Wire form of a typed attribute map: {"key": {"value": v, "type": "string"|"integer"|"double"|"boolean"}}.
Json sentryTypedAttributes(const Json& plain);

}  // namespace zvk::diag
