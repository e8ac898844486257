/*
 * Turns error events that are not sent into counted log records. The entry points ordinary,
 * repeated and gateway derive a fingerprint and hand it to record(), which adds to the matching
 * bucket or opens a new one and arms a timer. flush(), run by that timer or called directly, sends
 * one record per bucket. Symbols, URLs and digests are first reduced to checked names, fixed
 * templates or a keyed hash. scrub() works at the other end, on the log about to leave, and keeps
 * just the attributes its category may have.
 */
#include "diag/crash/diagnostic_logs.h"

#include <openssl/evp.h>

#include <set>

#include "core/async/clock.h"
#include "core/crypto/digest.h"
#include "core/crypto/random.h"
#include "core/util/regex.h"
#include "diag/home_empty_telemetry.h"
#include "diag/sentry/log_scrub.h"
#include "diag/sentry/sentry_event.h"
#include "diag/sentry/sentry_hub.h"
#include "diag/sentry_privacy_scrubber.h"
#include "diag/storage_health_telemetry.h"

namespace zvk::diag {

namespace {

constexpr char kBody[] = "client/diagnostic";

int cap(const std::string& category) { return category == "ordinary" ? 32 : 16; }

// Made on first use and kept for the life of the process, so a repeat fingerprint can be matched
// within one run but not between two.
const core::crypto::Bytes& processKey() {
  static const core::crypto::Bytes key = core::crypto::randomBytes(32);
  return key;
}

std::string hmacPrefix(const RepeatDigest& digest) {
  const auto& key = processKey();
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), digest.data(), digest.size(),
                 out, sizeof out, &length)) {
    throw std::runtime_error("HMAC failed");
  }
  return core::crypto::toHex(std::span<const std::uint8_t>(out, length)).substr(0, 16);
}

}  // namespace

DiagnosticLogs::DiagnosticLogs(ReleaseIdentity identity, asio::any_io_executor executor, LogSink sink)
    : identity_(std::move(identity)), executor_(std::move(executor)), sink_(std::move(sink)) {}

std::optional<std::string> DiagnosticLogs::safeSymbol(const std::string& s) {
  static const core::Regex symbol(R"(^[a-zA-Z_$][a-zA-Z_$0-9]{0,39}$)");
  static const core::Regex className(R"(^_?[A-Z])");
  static const core::Regex identifier(R"(\d{5}|[0-9a-fA-F]{16})");
  if (s.empty() || s.size() > 64) return std::nullopt;
  const auto dot = s.find('.');
  std::vector<std::string> parts;
  if (dot == std::string::npos) {
    parts = {s};
  } else {
    if (s.find('.', dot + 1) != std::string::npos) return std::nullopt;
    parts = {s.substr(0, dot), s.substr(dot + 1)};
  }
  for (const auto& part : parts) {
    if (!symbol.search(part)) return std::nullopt;
  }
  // A dotted name must look like a class and its member: _Widget.build passes, widget.build does
  // not.
  if (parts.size() == 2 && !className.search(parts[0])) return std::nullopt;
  if (identifier.search(s)) return std::nullopt;
  // Last check: a name the privacy scrubber would alter in any way is refused whole instead of
  // being stored in altered form.
  if (SentryPrivacyScrubber::scrubText(s) != s) return std::nullopt;
  return s;
}

std::string DiagnosticLogs::signature(const Json& event) {
  const Json* e = sentry_event::firstException(event);
  std::vector<std::string> parts;
  const auto type = e ? sentry_event::text(*e, "type") : std::nullopt;
  parts.push_back(type ? safeSymbol(*type).value_or("unknown") : "unknown");
  if (e) {
    auto frames = sentry_event::frames(*e);
    std::size_t taken = 0;
    // Walks from the last frame back. taken counts frames looked at, not names accepted, so a
    // rejected name uses up one of the three places and the signature may be shorter.
    for (auto it = frames.rbegin(); it != frames.rend() && taken < 3; ++it, ++taken) {
      if (auto symbol = safeSymbol(it->function)) parts.push_back(*symbol);
    }
  }
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "|") + part;
  return out;
}

std::string DiagnosticLogs::pathTemplate(const std::optional<std::string>& url) {
  static const std::set<std::string> known = {
      "/e/v2", "/e/v2k", "/user/app", "/user/app/transport-dict", "/user/client-log", "/user/account/renew",
      "/user/account/login", "/user/account/regist", "/user/account/switch", "/user/node/collect",
      "/user/node/on-connect", "/user/feedback/submit", "/user/device/list", "/user/message/list",
      "/user/order/create", "/user/order/detail", "/user/order/pay", "/user/activity/check-in", "/user/redeem/use",
      "/user/flow/get-overall-record", "/user/bill/list"};
  static const core::Regex uri(R"(^(?:[A-Za-z][A-Za-z0-9+.\-]*://[^/?#\s]*)?([^?#\s]*)(?:\?[^#\s]*)?(?:#\S*)?$)");
  if (!url || url->size() > 4096) return "unknown";
  const auto match = uri.firstMatch(*url);
  if (!match) return "unknown";
  const std::string& path = (*match)[1];
  if (known.contains(path)) return path;
  // Order matters: exact endpoints were returned above, so /e/v2 keeps its name while /e/zz
  // becomes /e/:id.
  if (path.starts_with("/e/")) return "/e/:id";
  for (const char* area : {"account", "node", "order", "device", "message"}) {
    if (path.starts_with(std::string("/user/") + area + "/")) return std::string("/user/") + area + "/:action";
  }
  return "unknown";
}

void DiagnosticLogs::record(const std::string& category, const std::string& fingerprint, const Extra& extra) {
  const auto now = core::Clock::current().wallMs();
  for (auto& [key, bucket] : buckets_) {
    if (key.first == category && key.second == fingerprint) {
      ++bucket.count;
      bucket.lastMs = now;
      return;
    }
  }
  // Counts the buckets opened since the start and is not lowered by a flush. With ordinary at 32,
  // a 33rd new fingerprint is dropped silently, while open buckets go on counting.
  auto& created = created_[category];
  if (created >= cap(category)) return;
  ++created;
  Json attributes = {{"category", category}};
  // A gateway bucket's fingerprint is its status and path joined, and both are stored on their own
  // below.
  if (!extra.status) attributes["fingerprint"] = fingerprint;
  if (extra.signature) attributes["signature"] = *extra.signature;
  if (extra.status) attributes["status"] = *extra.status;
  if (extra.path) attributes["path"] = *extra.path;
  buckets_.push_back({{category, fingerprint}, Bucket{std::move(attributes), now, now, 1}});
  // Armed when no flush is pending and left alone by later buckets, so a steady stream of errors
  // cannot postpone the flush.
  if (!timer_.pending() && executor_) timer_.arm(executor_, kFlushDelay, [this] { flush(); });
}

void DiagnosticLogs::ordinary(const Json& event) noexcept {
  try {
    record("ordinary", signature(event), {});
  } catch (...) {
  }
}

void DiagnosticLogs::repeated(const Json& event, const RepeatDigest& digest) noexcept {
  try {
    record("repeat", hmacPrefix(digest), {.signature = signature(event)});
  } catch (...) {
  }
}

void DiagnosticLogs::gateway(int status, const std::optional<std::string>& url) noexcept {
  try {
    const auto path = pathTemplate(url);
    record("gateway", std::to_string(status) + " " + path, {.path = path, .status = status});
  } catch (...) {
  }
}

void DiagnosticLogs::flush() noexcept {
  timer_.cancel();
  // Taken out before sending, so that a record made while the sink runs starts a fresh bucket
  // instead of changing the list being walked.
  auto buckets = std::move(buckets_);
  buckets_.clear();
  for (auto& [key, bucket] : buckets) {
    try {
      Json attributes = bucket.attributes;
      attributes["app_version"] = identity_.version;
      attributes["build_commit"] = identity_.commit.value_or("unknown");
      attributes["platform"] = "windows";
      attributes["count"] = bucket.count;
      attributes["first_ms"] = bucket.firstMs;
      attributes["last_ms"] = bucket.lastMs;
      if (sink_) {
        sink_("warn", kBody, attributes);
      } else if (auto* hub = Sentry::hub()) {
        hub->log("warn", kBody, attributes);
      }
    } catch (...) {
    }
  }
}

std::optional<Json> DiagnosticLogs::scrub(Json log) {
  log = HomeEmptyTelemetry::scrub(std::move(log));
  log = StorageHealthTelemetry::scrub(std::move(log));
  if (sentry_event::text(log, "body") != kBody) return log;
  const Json* attributes = sentry_event::object(log, "attributes");
  std::string category;
  if (attributes) {
    // The category arrives here as an object with its text under value, unlike the plain
    // attributes that flush() hands over.
    if (const Json* c = sentry_event::object(*attributes, "category")) category = sentry_event::text(*c, "value").value_or("");
  }
  std::set<std::string> allowed = {"app_version", "build_commit", "platform", "category", "count", "first_ms", "last_ms"};
  if (category == "gateway") {
    allowed.insert({"status", "path"});
  } else if (category == "repeat") {
    allowed.insert({"fingerprint", "signature"});
  } else {
    // Ordinary records land here, as does a missing or unknown category, which gets the same
    // narrow set.
    allowed.insert("fingerprint");
  }
  return scrubLogRecord(std::move(log), allowed);
}

}  // namespace zvk::diag
