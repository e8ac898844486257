/*
 * Decides which crash-report events are sent and how much of each remains. keep() samples:
 * transactions, feedback and critical events pass, others at about 5 percent, and the dropped ones
 * go to the diagnostic logs. beforeTransport() then refuses repeats through SentryRepeatGuard and
 * hands the rest to scrub(), which adds build tags and removes private content. The random source
 * and the repeat counters sit in one process-wide state, so counts carry over between calls until
 * resetForTests().
 */
#include "diag/crash/release_health.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>

#include "core/crypto/digest.h"
#include "core/transport/utf8.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "diag/crash/diagnostic_logs.h"
#include "diag/crash/failed_request_filter.h"
#include "diag/sentry/sentry_event.h"
#include "diag/sentry/sentry_hub.h"
#include "diag/sentry_privacy_scrubber.h"

namespace zvk::diag {

namespace {

// An empty random means draw() uses its own engine; repeats stays null until first asked for.
struct State {
  std::function<double()> random;
  std::unique_ptr<SentryRepeatGuard> repeats;
};

State& state() {
  static State s;
  return s;
}

double draw() {
  auto& s = state();
  if (s.random) return s.random();
  static std::mt19937_64 engine(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// The first n code points of a UTF-8 text (malformed bytes repaired).
std::string firstChars(const std::string& text, std::size_t n) {
  std::string valid = core::isValidUtf8(text) ? text : core::decodeUtf8Lossy(text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a code point, so only lead bytes are counted and the cut
    // never splits a character. For "aéb" and n = 2, the b at offset 3 is the third lead byte and
    // the first 3 bytes are returned.
    if ((static_cast<unsigned char>(valid[i]) & 0xC0) != 0x80 && count++ == n) return valid.substr(0, i);
  }
  return valid;
}

// Matches the parts that differ between occurrences of one error: URLs, paths, UUIDs, hex and
// decimal numbers. The letter ranges are lower case, which fits because digest() lowers the text
// first.
const core::Regex& volatilePattern() {
  static const core::Regex re(
      R"(https?://\S+|(?:[a-z]:)?[/\\][^\s]+|\b[\da-f]{8}-(?:[\da-f]{4}-){3}[\da-f]{12}\b|0x[\da-f]+|\b[\da-f]{12,}\b|\d+)");
  return re;
}

const core::Regex& blankRun() {
  static const core::Regex re(R"(\s+)");
  return re;
}

// The error-details context the UI runtime attaches to the errors it reports.
constexpr char kErrorDetailsContext[] = "ui_error_details";

}  // namespace

// Each row owns its own kWidth counters and takes its own two digest bytes; bytes 1 and 2 give 258
// before the mask. The mask acts as a modulo only while kWidth is a power of two, and the digest
// must hold at least 2 * kRows bytes.
std::array<std::size_t, SentryRepeatGuard::kRows> SentryRepeatGuard::indexes(const RepeatDigest& d) {
  std::array<std::size_t, kRows> out{};
  for (std::size_t r = 0; r < kRows; ++r) {
    out[r] = r * kWidth + ((static_cast<std::size_t>(d[2 * r]) * 256 + d[2 * r + 1]) & (kWidth - 1));
  }
  return out;
}

RepeatDigest SentryRepeatGuard::digest(const Json& event) {
  const Json* e = sentry_event::firstException(event);
  std::string kind = e ? sentry_event::text(*e, "type").value_or("message") : "message";
  kind = firstChars(kind, 1024);
  std::optional<std::string> value = e ? sentry_event::text(*e, "value") : std::nullopt;
  if (!value) value = sentry_event::message(event);
  std::string text = core::text::toLower(firstChars(value.value_or(""), 1024));
  // "timeout after 30 ms" and "timeout after 45 ms" both become "timeout after # ms" and so count
  // as the same error.
  text = volatilePattern().replaceAll(text, "#");
  text = core::text::trim(blankRun().replaceAll(text, " "));
  std::string status;
  // The status is hashed separately because the replacement above turns 404 and 500 in the text
  // into the same "#". The check comes first, as the second fingerprint element is then indexed
  // directly.
  if (SentryFailedRequestFilter::hasFailedRequestFingerprint(event)) {
    status = firstChars((*sentry_event::fingerprint(event))[1], 1024);
  }
  std::string input = kind;
  // The zero byte keeps the parts apart; without it, kind "ab" with text "c" would hash like kind
  // "a" with text "bc".
  input.push_back('\0');
  input += text;
  input.push_back('\0');
  input += status;
  const auto hash = core::crypto::sha256(input);
  RepeatDigest out{};
  std::copy_n(hash.begin(), out.size(), out.begin());
  return out;
}

// Counts events approximately in fixed memory. Digests that share a counter can only raise it, so
// the smallest counter over the rows is the closest estimate. Refused events are counted too.
bool SentryRepeatGuard::allow(const Json& event, const RepeatSink& sink) {
  const auto type = sentry_event::type(event);
  if (type == "transaction" || type == "feedback") return true;
  const auto d = digest(event);
  std::uint32_t least = std::numeric_limits<std::uint32_t>::max();
  for (const auto index : indexes(d)) {
    auto& counter = counters_[index];
    least = std::min(least, counter);
    // Stops at the maximum, since wrapping to zero would let a frequent repeat through again.
    if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
  }
  // least is the count before this event, so 0, 1 and 2 pass and the fourth occurrence is the
  // first refused.
  if (least <= 2) return true;
  if (sink) sink(event, d);
  return false;
}

void ReleaseHealth::configure(SentryOptions& options, const ReleaseIdentity& identity) {
  options.release = identity.release;
  options.dist = identity.dist;
  // Sampling is left to keep(); a lower rate here would also thin out critical events.
  options.sampleRate = 1.0;
}

// Fatal level, or an exception explicitly marked as unhandled. A missing or non-boolean handled
// flag does not count.
bool ReleaseHealth::critical(const Json& event) {
  if (sentry_event::text(event, "level") == "fatal") return true;
  for (const auto& e : sentry_event::exceptions(event)) {
    const Json* mechanism = sentry_event::object(e, "mechanism");
    if (!mechanism) continue;
    const auto handled = mechanism->find("handled");
    if (handled != mechanism->end() && handled->is_boolean() && !handled->get<bool>()) return true;
  }
  return false;
}

bool ReleaseHealth::keep(const Json& event, DiagnosticLogs* logs) {
  const auto type = sentry_event::type(event);
  // The draw comes last, so it is made only for ordinary events; 0.049 keeps one and 0.05 drops
  // it.
  const bool decision = type == "transaction" || type == "feedback" || critical(event) || draw() < 0.05;
  if (!decision && logs) logs->ordinary(event);
  return decision;
}

std::optional<Json> ReleaseHealth::beforeTransport(Json event, const ReleaseIdentity& identity, DiagnosticLogs* logs) {
  // Runs before scrub(), because redacted values would give different critical errors of one
  // exception type the same digest.
  const bool allowed = repeats().allow(event, [logs](const Json& e, const RepeatDigest& d) {
    if (logs) logs->repeated(e, d);
  });
  if (!allowed) return std::nullopt;
  return scrub(std::move(event), identity);
}

Json ReleaseHealth::scrub(Json event, const ReleaseIdentity& identity) {
  if (!event.is_object()) return event;
  Json& tags = sentry_event::objectSlot(event, "tags");
  // Tags already set win, so an event that names another build's version keeps it.
  if (!tags.contains("platform")) tags["platform"] = "windows";
  if (!tags.contains("app_version")) tags["app_version"] = identity.version;
  if (identity.commit && !tags.contains("build_commit")) tags["build_commit"] = *identity.commit;
  const bool failedRequest = SentryFailedRequestFilter::hasFailedRequestFingerprint(event);
  if (critical(event) || failedRequest) {
    if (auto contexts = event.find("contexts"); contexts != event.end() && contexts->is_object()) {
      contexts->erase(kErrorDetailsContext);
      // The response context is dropped whole and, for failed requests, rebuilt below with the
      // status alone; "404" leaves just status_code 404, and a value outside 100 to 599 leaves
      // nothing.
      contexts->erase("response");
    }
    if (failedRequest) {
      const auto status = core::text::parseInt((*sentry_event::fingerprint(event))[1]);
      if (status && *status >= 100 && *status <= 599) {
        sentry_event::objectSlot(event, "contexts")["response"] = {{"status_code", *status}};
      }
    }
    event.erase("request");
    event.erase("breadcrumbs");
    event.erase("extra");
    bool any = false;
    if (Json* list = sentry_event::mutableExceptions(event)) {
      for (auto& e : *list) {
        if (e.is_object()) e["value"] = "[redacted]";
        any = true;
      }
    }
    // The message could repeat the redacted exception text. An event without exceptions keeps it.
    if (any) event.erase("message");
  }
  // Comes last to cover the added tags as well, and also applies to ordinary events that skipped
  // the block above.
  return std::move(SentryPrivacyScrubber::scrubEvent(event));
}

void ReleaseHealth::setRandom(std::function<double()> random) { state().random = std::move(random); }

SentryRepeatGuard& ReleaseHealth::repeats() {
  auto& s = state();
  if (!s.repeats) s.repeats = std::make_unique<SentryRepeatGuard>();
  return *s.repeats;
}

// Destroys the guard, so references obtained from repeats() are invalid afterwards.
void ReleaseHealth::resetForTests() {
  state().random = nullptr;
  state().repeats.reset();
}

}  // namespace zvk::diag
