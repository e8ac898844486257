/*
 * Traces single connection attempts and counts their outcomes, and strips both kinds of report
 * down to a few allowed fields. start opens a hub of its own for one attempt and returns a handle;
 * finish turns the recorded marks into spans and closes that hub, while discard closes it without
 * finishing the transaction. configure installs the sampler and the transaction filter, which
 * start copies from the stored options. The metrics class works separately, on a given hub or the
 * global one.
 */
#include "diag/tracing/connection_tracing.h"

#include <set>

#include "diag/crash/release_identity.h"
#include "diag/sentry/log_scrub.h"
#include "diag/sentry/sentry_event.h"
#include "diag/sentry_privacy_scrubber.h"

namespace zvk::diag {

namespace {

constexpr char kConnect[] = "connect";

std::string overallStatus(const std::string& outcome) {
  if (outcome == "successes") return "ok";
  if (outcome == "cancelled") return "cancelled";
  // Any other outcome lands here, including "interrupted" and the name of a stage that failed.
  return "internal_error";
}

void keepAllowedTags(Json& holder) {
  auto it = holder.find("tags");
  if (it == holder.end()) return;
  // Tags of another type cannot be checked key by key, so they are removed as a whole.
  if (!it->is_object()) {
    holder.erase(it);
    return;
  }
  Json kept = Json::object();
  for (const auto& [key, value] : it->items()) {
    if (ConnectionTracing::allowed(key, value)) kept[key] = value;
  }
  *it = std::move(kept);
}

}  // namespace

// A key that is not listed is refused, so a new tag has to be added here before it can leave in a
// connect transaction. The value must be a string and fit its key.
bool ConnectionTracing::allowed(const std::string& key, const Json& value) {
  if (!value.is_string()) return false;
  const auto& v = value.get_ref<const std::string&>();
  if (key == "app_version") return ReleaseIdentity::validVersion(value);
  // A commit passes only if shortCommit returns it unchanged.
  if (key == "build_commit") return v == "unknown" || ReleaseIdentity::shortCommit(value) == v;
  if (key == "platform") return v == "android" || v == "windows" || v == "linux";
  if (key == "protocol") return v == "RVV" || v == "Trojan" || v == "unknown";
  if (key == "stage") return v == "prepare" || v == "native" || v == "ready" || v == "cancelled" || v == "interrupted";
  return false;
}

ConnectionTracing::ConnectionTracing(SentryOptions options, std::string platform)
    : options_(std::move(options)), platform_(std::move(platform)) {}

// Has to run on the options before they are handed to the constructor, which stores its own copy.
void ConnectionTracing::configure(SentryOptions& options) {
  options.tracesSampler = sample;
  options.beforeSendTransaction = beforeSendTransaction;
}

std::optional<double> ConnectionTracing::sample(const Json& context) {
  // The null default lets a missing key or a value of another type compare unequal; a string
  // default would throw on a value that is not a string.
  if (context.value("lifecycle", Json()) == "transaction" && context.value("name", Json()) == kConnect &&
      context.value("op", Json()) == kConnect) {
    // One connection attempt in ten is traced. Other contexts get no rate from this function.
    return 0.1;
  }
  return std::nullopt;
}

std::optional<Json> ConnectionTracing::beforeSendTransaction(Json tx, SentryHint&) {
  SentryPrivacyScrubber::scrubEvent(tx, false);
  // Other transactions leave with the general scrubbing only; what follows applies to "connect"
  // alone.
  if (sentry_event::text(tx, "transaction") != kConnect) return tx;
  Json trace = Json::object();
  if (const Json* contexts = sentry_event::object(tx, "contexts")) {
    // The trace context is copied out first, because the assignment to contexts below destroys the
    // object that t points into.
    if (const Json* t = sentry_event::object(*contexts, "trace")) trace = *t;
  }
  trace.erase("description");
  trace["data"] = Json::object();
  trace.erase("replay_id");
  // Every other context is dropped here, among them any that scrubEvent has just cleaned.
  tx["contexts"] = {{"trace", trace}};
  keepAllowedTags(tx);
  for (const char* key : {"request", "breadcrumbs", "user", "message", "exception", "threads", "server_name", "extra"}) {
    tx.erase(key);
  }
  tx["measurements"] = Json::object();
  if (auto spans = tx.find("spans"); spans != tx.end() && spans->is_array()) {
    for (auto& span : *spans) {
      if (!span.is_object()) continue;
      // Spans get the same treatment as the trace: no description, empty data and only allowed
      // tags.
      span.erase("description");
      span["data"] = Json::object();
      keepAllowedTags(span);
    }
  }
  return tx;
}

std::shared_ptr<ConnectionTraceHandle> ConnectionTracing::start(const std::string& appVersion,
                                                                const std::optional<std::string>& commit,
                                                                const std::string& protocolLabel, std::int64_t startMs,
                                                                bool recovered) const noexcept {
  // Declared outside the try block so that the handler can still close a hub that was created
  // before the failure.
  std::shared_ptr<SentryHub> hub;
  try {
    // The options are copied field by field, so settings not named here keep their defaults in the
    // private hub.
    SentryOptions priv;
    priv.dsn = options_.dsn;
    priv.transport = options_.transport;
    priv.environment = options_.environment;
    priv.tracesSampler = options_.tracesSampler;
    priv.beforeSendTransaction = options_.beforeSendTransaction;
    priv.random = options_.random;
    priv.transactionLifecycle = true;
    priv.sendClientReports = false;
    // A recovered attempt carries no release or dist; its version and commit appear only in the
    // tags made from the arguments.
    if (!recovered) {
      priv.release = options_.release;
      priv.dist = options_.dist;
    }
    hub = std::make_shared<SentryHub>(std::move(priv));
    SentryHub::TransactionContext context{kConnect, kConnect, std::nullopt, std::nullopt};
    // Here the sampling decision is fixed in advance. The rate repeats the one in sample, so the
    // two should change together.
    if (recovered) {
      context.sampled = true;
      context.sampleRate = 0.1;
    }
    auto transaction = hub->startTransaction(context, startMs);
    // An attempt that is not sampled gives a null handle, just as a failure does, so callers must
    // expect null in ordinary use.
    if (!transaction->sampled()) {
      hub->close();
      return nullptr;
    }
    Json tags = {{"app_version", appVersion},
                 {"build_commit", commit.value_or("unknown")},
                 {"platform", platform_},
                 {"protocol", protocolLabel}};
    return std::make_shared<ConnectionTraceHandle>(hub, std::move(transaction), std::move(tags));
  } catch (...) {
    if (hub) hub->close();
    return nullptr;
  }
}

ConnectionTraceHandle::ConnectionTraceHandle(std::shared_ptr<SentryHub> hub,
                                             std::shared_ptr<SentryTransaction> transaction, Json tags)
    : hub_(std::move(hub)), transaction_(std::move(transaction)), tags_(std::move(tags)) {}

// The first call of finish or discard wins, and later ones do nothing.
void ConnectionTraceHandle::discard() noexcept {
  if (finished_) return;
  finished_ = true;
  if (hub_) hub_->close();
}

// Each mark opens a span that lasts until the next mark, and the last one runs to the end. With a
// start at 1000, marks prepare at 0 and native at 200, and a duration of 900, the spans are 1000
// to 1200 and 1200 to 1900. The first gets "ok" and the last the overall status.
void ConnectionTraceHandle::finish(const std::vector<ConnectionMark>& marks, std::int64_t durationMs,
                                   const std::string& outcome) noexcept {
  if (finished_) return;
  finished_ = true;
  try {
    const std::string status = overallStatus(outcome);
    const std::int64_t t0 = transaction_->startMs();
    const std::int64_t end = t0 + durationMs;
    const bool earlyEnd = outcome == "cancelled" || outcome == "interrupted";
    for (const auto& [key, value] : tags_.items()) transaction_->setTag(key, value.get<std::string>());
    // An attempt that was cancelled or interrupted reports that as its stage; otherwise the last
    // mark tells how far it came.
    transaction_->setTag("stage", earlyEnd || marks.empty() ? outcome : marks.back().stage);
    auto tagSpan = [this](std::size_t span, const std::string& stage) {
      for (const auto& [key, value] : tags_.items()) transaction_->setSpanTag(span, key, value.get<std::string>());
      transaction_->setSpanTag(span, "stage", stage);
    };
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const auto span = transaction_->startChild("connect." + marks[i].stage, t0 + marks[i].offsetMs);
      tagSpan(span, marks[i].stage);
      std::string spanStatus = status;
      std::int64_t spanEnd = end;
      if (i + 1 < marks.size()) {
        const auto& next = marks[i + 1];
        // A following prepare, or native after native, means that the stage was begun again, so
        // the span before it counts as failed even if the attempt succeeds in the end.
        const bool restarted = next.stage == "prepare" || (marks[i].stage == "native" && next.stage == "native");
        spanStatus = restarted ? "internal_error" : "ok";
        spanEnd = t0 + next.offsetMs;
      }
      transaction_->finishSpan(span, spanStatus, spanEnd);
    }
    if (earlyEnd) {
      // An early end gets a span of zero length at the end time, which shows the moment of the
      // break after the stage that was running.
      const auto span = transaction_->startChild("connect." + outcome, end);
      tagSpan(span, outcome);
      transaction_->finishSpan(span, status, end);
    }
    transaction_->finish(status, end);
  } catch (...) {
  }
  // Outside the try block, so the hub is closed even if building the spans has thrown.
  hub_->close();
}

SentryConnectionMetrics::SentryConnectionMetrics(std::string platform, std::shared_ptr<SentryHub> hub)
    : platform_(std::move(platform)), hub_(std::move(hub)) {}

void SentryConnectionMetrics::record(const std::string& appVersion, const std::optional<std::string>& commit,
                                     const std::string& protocolLabel, const std::optional<std::string>& outcome,
                                     int count, std::int64_t readyMs) const noexcept {
  try {
    // The global hub is looked up on each call, so one that is set up later is still used.
    SentryHub* hub = hub_ ? hub_.get() : Sentry::hub();
    if (!hub) return;
    Json attributes = {{"app_version", appVersion},
                       {"build_commit", commit.value_or("unknown")},
                       {"platform", "windows"},
                       {"protocol", protocolLabel}};
    // A missing outcome equals none of the names below and leaves "connect.attempt". An outcome
    // such as "native" becomes "connect.fail" with stage set to native.
    std::string name = "connect.attempt";
    if (outcome == "successes") {
      name = "connect.success";
    } else if (outcome == "cancelled") {
      name = "connect.cancelled";
    } else if (outcome == "interrupted") {
      name = "connect.interrupted";
    } else if (outcome) {
      name = "connect.fail";
      attributes["stage"] = *outcome;
    }
    hub->count(name, count, attributes);
    // The time to ready is recorded for successes only; readyMs is ignored otherwise.
    if (outcome == "successes") hub->distribution("connect.ready_ms", static_cast<double>(readyMs), "millisecond", attributes);
  } catch (...) {
  }
}

std::optional<Json> SentryConnectionMetrics::scrub(Json metric) {
  const auto name = sentry_event::text(metric, "name");
  if (!name || !name->starts_with("connect.")) return metric;
  std::set<std::string> allowed = {"app_version", "build_commit", "platform", "protocol"};
  // Only failures carry a stage, as record sets it. The other names, connect.ready_ms among them,
  // are limited to the four common attributes.
  if (*name == "connect.fail") allowed.insert("stage");
  return scrubLogRecord(std::move(metric), allowed);
}

}  // namespace zvk::diag
