/*
 * Keeps one diagnostic snapshot in memory for the signed-in account and adds it, packed, to
 * outgoing Sentry events. The record calls and attach() reach it through bind(), which compares
 * the present owner with the stored one and swaps the snapshot when they differ, so records of one
 * sign-in do not end up in the events of the next. configure() places attach() behind the
 * application's own hooks. The state is static and therefore shared by the whole process.
 */
#include "diag/extra_sentry_features.h"

#include "core/crypto/digest.h"
#include "diag/crash/release_health.h"
#include "diag/sentry/sentry_event.h"

namespace zvk::diag {

namespace {
constexpr const char* kMerchantId = "1001";
}

void ExtraSentryFeatures::setEnabled(bool enabled) noexcept { enabled_ = enabled; }

void ExtraSentryFeatures::setAccountSource(AccountSource source) { accountSource_ = std::move(source); }

std::optional<ExtraSentryFeatures::OwnerKey> ExtraSentryFeatures::currentOwner() {
  if (!accountSource_) return std::nullopt;
  const auto account = accountSource_();
  // An id of 0 or below or an empty token means signed out; both parts are needed for an owner.
  if (account.userId <= 0 || account.token.empty()) return std::nullopt;
  // The key holds only the token's hash, yet a changed token still makes two keys unequal.
  return OwnerKey{kMerchantId, account.userId, core::crypto::toHex(core::crypto::sha256(account.token))};
}

DiagnosticSnapshot* ExtraSentryFeatures::bind() {
  auto owner = currentOwner();
  if (owner != owner_) {
    // The snapshot is replaced before the owner is stored: if the allocation throws, owner_ keeps
    // its old value and the next call tries again. Two empty owners compare equal, so staying
    // signed out changes nothing.
    snapshot_ = owner ? std::make_unique<DiagnosticSnapshot>() : nullptr;
    owner_ = std::move(owner);
  }
  return snapshot_.get();
}

void ExtraSentryFeatures::sync() noexcept {
  if (!enabled_) return;
  try {
    bind();
  } catch (...) {
  }
}

void ExtraSentryFeatures::health(const Json& sample) noexcept {
  if (!enabled_) return;
  try {
    // With nobody signed in bind() gives null and the sample is dropped.
    if (auto* snapshot = bind()) snapshot->recordHealth(sample);
  } catch (...) {
  }
}

void ExtraSentryFeatures::connection(const std::string& line) noexcept {
  if (!enabled_) return;
  try {
    if (auto* snapshot = bind()) snapshot->recordConnection(line);
  } catch (...) {
  }
}

void ExtraSentryFeatures::diagnosis(const Json& report) noexcept {
  if (!enabled_) return;
  try {
    if (auto* snapshot = bind()) snapshot->recordDiagnosis(report);
  } catch (...) {
  }
}

void ExtraSentryFeatures::setConnectionFieldsSource(std::function<Json()> source) {
  connectionFields_ = std::move(source);
}

void ExtraSentryFeatures::attach(const Json& event, SentryHint& hint) noexcept {
  try {
    const auto type = sentry_event::type(event);
    if (type == "transaction") return;
    if (type == "feedback") {
      const Json* contexts = sentry_event::object(event, "contexts");
      // A feedback event counts only with a "feedback" object inside its contexts.
      if (!contexts || !sentry_event::object(*contexts, "feedback")) return;
    } else if (!ReleaseHealth::critical(event)) {
      return;
    }
    const Json* tags = sentry_event::object(event, "tags");
    const bool previous = tags && sentry_event::text(*tags, "crash_type") == "native_win32";
    DiagnosticSnapshot empty;
    // A native_win32 crash is treated as belonging to a previous run. The current snapshot says
    // nothing about it, so an empty one is encoded and bind() is not called.
    const DiagnosticSnapshot* snapshot = previous ? nullptr : bind();
    Json fields = Json::object();
    if (snapshot && connectionFields_) fields = connectionFields_();
    auto bytes = (snapshot ? snapshot : &empty)->encode(fields, previous);
    if (!bytes) return;
    hint.attachments.push_back({kAttachmentName, "application/gzip", std::move(*bytes), false});
  } catch (...) {
    // The event goes without the attachment.
  }
}

void ExtraSentryFeatures::configure(SentryOptions& options) {
  enabled_ = true;
  auto wrap = [](SentryEventHook inner) -> SentryEventHook {
    return [inner = std::move(inner)](Json event, SentryHint& hint) -> std::optional<Json> {
      std::erase_if(hint.attachments, [](const SentryAttachment& a) { return a.filename == kAttachmentName; });
      // The inner hook runs first, so an event it drops gets no attachment and attach() judges the
      // event as the hook left it. The erase above keeps a reused hint from carrying the file
      // twice.
      auto kept = inner(std::move(event), hint);
      if (kept) attach(*kept, hint);
      return kept;
    };
  };
  if (options.beforeSend) options.beforeSend = wrap(std::move(options.beforeSend));
  if (options.beforeSendFeedback) options.beforeSendFeedback = wrap(std::move(options.beforeSendFeedback));
}

void ExtraSentryFeatures::resetForTests() {
  enabled_ = false;
  connectionFields_ = nullptr;
  accountSource_ = nullptr;
  owner_.reset();
  snapshot_.reset();
}

}  // namespace zvk::diag
