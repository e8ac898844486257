/*
 * Turns events, logs, metrics and finished transactions into envelopes and passes them to the
 * transport. An event is completed, merged with a copy of the scope, sampled, shown to its hook
 * and then sent; logs and metrics skip the scope and the sampling but have hooks of their own. A
 * transaction collects spans in memory, and finish() feeds the result through the same event path.
 * The hub's scope, last event id and generator state are changed without a lock, so calls must
 * stay on one thread.
 */
#include "diag/sentry/sentry_hub.h"

#include <chrono>

#include "core/async/clock.h"
#include "core/util/local_time.h"
#include "diag/sentry/envelope.h"
#include "diag/sentry/sentry_event.h"

namespace zvk::diag {

namespace {

constexpr char kSdkName[] = "zevkaro.native";
constexpr char kSdkVersion[] = "1.0.0";

// Converts clock milliseconds to the fractional seconds used in events, so 1500 becomes 1.5.
double seconds(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }
double nowSeconds() { return seconds(core::Clock::current().wallMs()); }

std::string isoNow() {
  // Integer division drops the milliseconds, as the text format has whole seconds only.
  const std::time_t t = core::Clock::current().wallMs() / 1000;
  const std::tm utc = core::utcTime(t).value_or(std::tm{});
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A throw here would cost the whole report, since the capture calls swallow exceptions, so bad
// bytes are replaced instead.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The static sits inside a function so that it is built on first use, whatever order other static
// objects start in.
std::shared_ptr<SentryHub>& mainHub() {
  static std::shared_ptr<SentryHub> hub;
  return hub;
}

}  // namespace

Json sentryTypedAttributes(const Json& plain) {
  Json out = Json::object();
  if (!plain.is_object()) return out;
  for (const auto& [key, value] : plain.items()) {
    // The integer test must come before is_number(), which is true for integers as well: 3 is
    // "integer" and 2.5 is "double".
    const char* type = value.is_boolean()            ? "boolean"
                       : value.is_number_integer()   ? "integer"
                       : value.is_number()           ? "double"
                                                     : "string";
    // Null, arrays and objects have no type of their own here and travel as their JSON text, so
    // [1,2] becomes the string "[1,2]".
    out[key] = {{"value", value.is_primitive() && !value.is_null() ? value : Json(dump(value))}, {"type", type}};
  }
  return out;
}

void SentryScope::addBreadcrumb(Json crumb) {
  // Appended first and trimmed after, so the 101st crumb pushes out the oldest one.
  breadcrumbs.push_back(std::move(crumb));
  while (breadcrumbs.size() > kMaxBreadcrumbs) breadcrumbs.pop_front();
}

void SentryScope::applyTo(Json& event) const {
  auto merge = [&event](const char* key, const Json& from) {
    // Returning early keeps an empty scope map from adding an empty object to the event.
    if (!from.is_object() || from.empty()) return;
    Json& slot = sentry_event::objectSlot(event, key);
    for (const auto& [k, v] : from.items()) {
      // The merge goes one level deep: a context that the event already has is kept whole, not
      // combined with the scope's. Event tags {a:1} and scope tags {a:2, b:3} give {a:1, b:3}.
      if (!slot.contains(k)) slot[k] = v;
    }
  };
  merge("tags", tags);
  merge("contexts", contexts);
  merge("extra", extra);
  if (!user.is_null() && !event.contains("user")) event["user"] = user;
  if (!breadcrumbs.empty()) {
    Json& slot = sentry_event::objectSlot(event, "breadcrumbs");
    Json& values = slot["values"];
    if (!values.is_array()) values = Json::array();
    // The scope's crumbs go in front of the event's own. The limit of 100 covers the scope's part
    // only, so the merged list can be longer.
    Json merged = Json::array();
    for (const auto& crumb : breadcrumbs) merged.push_back(crumb);
    for (auto& crumb : values) merged.push_back(std::move(crumb));
    values = std::move(merged);
  }
}

// The DSN is parsed from options_, which therefore has to be declared before dsn_. An invalid DSN
// leaves dsn_ empty and the hub disabled. The low bit is forced on because an xorshift state of
// zero would stay zero for good.
SentryHub::SentryHub(SentryOptions options)
    : options_(std::move(options)),
      dsn_(SentryDsn::parse(options_.dsn)),
      lastEventId_(sentry_event::kEmptyId),
      randomState_(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1) {}

double SentryHub::random() {
  if (options_.random) return options_.random();
  // xorshift64*: sampling needs no secure generator.
  randomState_ ^= randomState_ >> 12;
  randomState_ ^= randomState_ << 25;
  randomState_ ^= randomState_ >> 27;
  // The shift by 11 keeps the top 53 bits, as many as a double holds exactly. Dividing by 2 to the
  // 53rd then gives at least 0 and always less than 1.
  return static_cast<double>((randomState_ * 2685821657736338717ULL) >> 11) / 9007199254740992.0;
}

// Fills the gaps and keeps what the caller set, except for "sdk", which is overwritten, and an
// event id that is not a text, which is replaced.
void SentryHub::prepare(Json& event) const {
  if (!event.is_object()) event = Json::object();
  if (!sentry_event::text(event, "event_id")) event["event_id"] = sentry_event::randomId();
  if (!event.contains("timestamp")) event["timestamp"] = nowSeconds();
  if (!event.contains("platform")) event["platform"] = "native";
  // The default level is for error events, which have no type; transactions and feedback go
  // without one unless they bring it.
  if (!event.contains("level") && sentry_event::type(event).empty()) event["level"] = "error";
  if (!options_.release.empty() && !event.contains("release")) event["release"] = options_.release;
  if (!options_.dist.empty() && !event.contains("dist")) event["dist"] = options_.dist;
  if (!event.contains("environment")) event["environment"] = options_.environment;
  event["sdk"] = {{"name", kSdkName}, {"version", kSdkVersion}};
}

std::string SentryHub::captureEvent(Json event, SentryHint hint,
                                    const std::function<void(SentryScope&)>& scopeChange) noexcept {
  if (!enabled()) return sentry_event::kEmptyId;
  try {
    prepare(event);
    // The change runs on a copy, so it affects this event and leaves the hub's scope as it was.
    SentryScope scope = scope_;
    if (scopeChange) scopeChange(scope);
    scope.applyTo(event);
    const std::string type = sentry_event::type(event);
    // Only error events are sampled here, as a transaction was already decided when it started. A
    // draw below 1 passes a rate of 1.0, and no draw of 0 or more passes a rate of 0.
    if (type.empty() && random() >= options_.sampleRate) return sentry_event::kEmptyId;
    const SentryEventHook& hook = type == "transaction" ? options_.beforeSendTransaction
                                  : type == "feedback"  ? options_.beforeSendFeedback
                                                        : options_.beforeSend;
    if (hook) {
      // The hint goes in by reference and its attachments are read only afterwards, so a hook can
      // add or remove them.
      auto kept = hook(std::move(event), hint);
      if (!kept || !kept->is_object()) return sentry_event::kEmptyId;
      event = std::move(*kept);
    }
    // Read again after the hook, which may have changed or removed the id.
    std::string id = sentry_event::text(event, "event_id").value_or(sentry_event::randomId());
    std::vector<EnvelopeItem> items;
    // The type was read before the hook ran, so a hook that edits "type" changes the payload but
    // not the item header.
    items.push_back({{{"type", type.empty() ? "event" : type}}, dump(event)});
    auto attach = [&](const SentryAttachment& a) {
      if (type == "transaction" && !a.addToTransactions) return;
      items.push_back({{{"type", "attachment"},
                        {"filename", a.filename},
                        {"content_type", a.contentType},
                        {"attachment_type", "event.attachment"}},
                       a.bytes});
    };
    for (const auto& a : hint.attachments) attach(a);
    if (hint.screenshot) attach(*hint.screenshot);
    if (type != "transaction") lastEventId_ = id;
    sendEnvelope(id, std::move(items));
    return id;
  } catch (...) {
    // A throw from a hook, the scope change or the transport ends here and looks to the caller
    // like an event that was not sent.
    return sentry_event::kEmptyId;
  }
}

std::string SentryHub::captureFeedback(const std::string& message, const std::string& associatedEventId,
                                       const std::function<void(SentryScope&)>& scopeChange) noexcept {
  Json feedback = {{"message", message}};
  // The empty id is what lastEventId() holds before a first event, so it means there is nothing to
  // link to.
  if (associatedEventId != sentry_event::kEmptyId) feedback["associated_event_id"] = associatedEventId;
  Json event = {{"type", "feedback"}, {"level", "info"}, {"contexts", {{"feedback", feedback}}}};
  // Taking the ordinary event path gives feedback the scope and its own hook, while its type
  // exempts it from sampling.
  return captureEvent(std::move(event), {}, scopeChange);
}

// Dereferences the DSN and the transport unchecked, so callers test enabled() first. Closing the
// hub only sets a flag and leaves both in place.
void SentryHub::sendEnvelope(const std::string& eventId, std::vector<EnvelopeItem> items) {
  Envelope envelope;
  envelope.header = {{"sent_at", isoNow()}, {"dsn", dsn_->text()}};
  // Logs and metrics pass an empty id, and their envelope header then has no "event_id".
  if (!eventId.empty()) envelope.header["event_id"] = eventId;
  envelope.items = std::move(items);
  (*options_.transport)(*dsn_, envelope.serialize());
}

void SentryHub::sendRecord(const char* itemType, const char* contentType, Json record, const SentryRecordHook& hook) {
  if (hook) {
    auto kept = hook(std::move(record));
    // A hook drops the record by returning nothing or something other than an object.
    if (!kept || !kept->is_object()) return;
    record = std::move(*kept);
  }
  Json payload = {{"items", Json::array({std::move(record)})}};
  // The count in the header has to match the list in the payload, which holds one record.
  sendEnvelope("", {{{{"type", itemType}, {"item_count", 1}, {"content_type", contentType}}, dump(payload)}});
}

void SentryHub::log(const std::string& level, const std::string& body, const Json& attributes) noexcept {
  if (!enabled()) return;
  try {
    Json plain = attributes.is_object() ? attributes : Json::object();
    // What the SDK adds to every log; the log scrubs keep only their own keys.
    plain["sentry.sdk.name"] = kSdkName;
    // These keys are written after the caller's attributes and replace any of the same name.
    plain["sentry.sdk.version"] = kSdkVersion;
    plain["sentry.environment"] = options_.environment;
    if (!options_.release.empty()) plain["sentry.release"] = options_.release;
    Json record = {{"timestamp", nowSeconds()},
                   {"trace_id", sentry_event::randomId()},
                   {"level", level},
                   {"body", body},
                   {"attributes", sentryTypedAttributes(plain)}};
    sendRecord("log", "application/vnd.sentry.items.log+json", std::move(record), options_.beforeSendLog);
  } catch (...) {
  }
}

// Each call sends one record at once, with no adding up in between. The trace and span ids are new
// each time, so two counts share no link.
void SentryHub::count(const std::string& name, double value, const Json& attributes) noexcept {
  if (!enabled()) return;
  try {
    Json record = {{"timestamp", nowSeconds()}, {"trace_id", sentry_event::randomId()},
                   {"span_id", sentry_event::randomId(16)}, {"name", name},
                   {"type", "counter"}, {"value", value},
                   {"attributes", sentryTypedAttributes(attributes)}};
    sendRecord("trace_metric", "application/vnd.sentry.items.trace-metric+json", std::move(record),
               options_.beforeSendMetric);
  } catch (...) {
  }
}

// Works like count(), with a unit beside the value.
void SentryHub::distribution(const std::string& name, double value, const std::string& unit,
                             const Json& attributes) noexcept {
  if (!enabled()) return;
  try {
    Json record = {{"timestamp", nowSeconds()}, {"trace_id", sentry_event::randomId()},
                   {"span_id", sentry_event::randomId(16)}, {"name", name},
                   {"type", "distribution"}, {"value", value},
                   {"unit", unit}, {"attributes", sentryTypedAttributes(attributes)}};
    sendRecord("trace_metric", "application/vnd.sentry.items.trace-metric+json", std::move(record),
               options_.beforeSendMetric);
  } catch (...) {
  }
}

// An explicit decision comes first, then the sampler's rate, then the fixed rate; with no rate the
// transaction is unsampled.
std::shared_ptr<SentryTransaction> SentryHub::startTransaction(const TransactionContext& context,
                                                               std::int64_t startMs) noexcept {
  bool sampled = false;
  std::optional<double> rate = context.sampleRate;
  try {
    if (context.sampled) {
      sampled = *context.sampled;
    } else {
      Json samplingContext = {{"name", context.name}, {"op", context.op},
                              {"lifecycle", options_.transactionLifecycle ? "transaction" : "stream"}};
      rate = options_.tracesSampler ? options_.tracesSampler(samplingContext) : std::nullopt;
      if (!rate) rate = options_.tracesSampleRate;
      // The checks run left to right, so a disabled hub or a missing rate draws no number. With a
      // rate of 0.25, a draw of 0.1 samples and 0.3 does not.
      sampled = enabled() && rate && random() < *rate;
    }
  } catch (...) {
    // A sampler that throws costs the sampling, not the caller's transaction.
    sampled = false;
  }
  // shared_from_this() needs a hub owned by a shared_ptr, as init() makes it. It stands outside
  // the try block, where a throw would end the program because the method is noexcept.
  return std::make_shared<SentryTransaction>(shared_from_this(), context.name, context.op, startMs,
                                             sampled && enabled(), rate);
}

// The ids are drawn for unsampled transactions too, so traceId() has a value either way. Holding
// the hub by shared_ptr keeps it alive until the transaction is gone.
SentryTransaction::SentryTransaction(std::shared_ptr<SentryHub> hub, std::string name, std::string op,
                                     std::int64_t startMs, bool sampled, std::optional<double> sampleRate)
    : hub_(std::move(hub)),
      name_(std::move(name)),
      op_(std::move(op)),
      traceId_(sentry_event::randomId()),
      spanId_(sentry_event::randomId(16)),
      startMs_(startMs),
      sampled_(sampled),
      sampleRate_(sampleRate) {}

void SentryTransaction::setTag(const std::string& key, const std::string& value) { tags_[key] = value; }

std::size_t SentryTransaction::startChild(const std::string& op, std::int64_t startMs) {
  Span span;
  span.spanId = sentry_event::randomId(16);
  span.op = op;
  span.startMs = startMs;
  spans_.push_back(std::move(span));
  // The index serves as the span's handle, since a reference could dangle once the vector grows.
  return spans_.size() - 1;
}

void SentryTransaction::setSpanTag(std::size_t span, const std::string& key, const std::string& value) {
  if (span < spans_.size() && !spans_[span].finished) spans_[span].tags[key] = value;
}

void SentryTransaction::finishSpan(std::size_t span, const std::string& status, std::int64_t endMs) {
  // The first finish wins; a repeated call or an unknown index changes nothing.
  if (span >= spans_.size() || spans_[span].finished) return;
  spans_[span].status = status;
  spans_[span].endMs = endMs;
  spans_[span].finished = true;
}

void SentryTransaction::finish(const std::string& status, std::int64_t endMs) {
  if (finished_) return;
  // Set before the sampling test, so an unsampled transaction also reports itself finished, and a
  // second call cannot send again.
  finished_ = true;
  if (!sampled_ || !hub_) return;
  Json spans = Json::array();
  for (const auto& s : spans_) {
    spans.push_back({{"trace_id", traceId_},
                     {"span_id", s.spanId},
                     {"parent_span_id", spanId_},
                     {"op", s.op},
                     {"description", s.description},
                     {"status", s.status},
                     {"start_timestamp", seconds(s.startMs)},
                     {"timestamp", seconds(s.finished ? s.endMs : endMs)},
                     {"tags", s.tags},
                     {"data", s.data}});
  }
  Json trace = {{"trace_id", traceId_}, {"span_id", spanId_}, {"op", op_}, {"status", status},
                {"description", name_}, {"data", Json::object()}};
  if (sampleRate_) trace["data"]["sentry.sample_rate"] = *sampleRate_;
  Json event = {{"type", "transaction"},   {"transaction", name_},
                {"start_timestamp", seconds(startMs_)}, {"timestamp", seconds(endMs)},
                {"contexts", {{"trace", trace}}}, {"tags", tags_},
                {"spans", spans},          {"measurements", Json::object()}};
  // If the hub was closed in the meantime, captureEvent() returns without sending.
  hub_->captureEvent(std::move(event));
}

std::shared_ptr<SentryHub> Sentry::init(SentryOptions options) {
  // Replaces an earlier hub without closing it, so a transaction that still holds the old one can
  // send through it.
  mainHub() = std::make_shared<SentryHub>(std::move(options));
  return mainHub();
}

// The raw pointer does not keep the hub alive and is good only until the next init() or close();
// shared() is for callers that hold on to it.
SentryHub* Sentry::hub() { return mainHub().get(); }
std::shared_ptr<SentryHub> Sentry::shared() { return mainHub(); }
bool Sentry::isEnabled() { return mainHub() && mainHub()->enabled(); }

void Sentry::close() {
  // Closed before the reference is dropped, because open transactions may keep the hub alive and
  // must stop sending too.
  if (mainHub()) mainHub()->close();
  mainHub().reset();
}

}  // namespace zvk::diag
