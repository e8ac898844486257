#include "diag/extra_sentry_features.h"

#include "core/crypto/digest.h"

namespace zvk::diag {

namespace {
constexpr const char* kMerchantId = "1001";
}

void ExtraSentryFeatures::setEnabled(bool enabled) noexcept { enabled_ = enabled; }

void ExtraSentryFeatures::setAccountSource(AccountSource source) { accountSource_ = std::move(source); }

std::optional<ExtraSentryFeatures::OwnerKey> ExtraSentryFeatures::currentOwner() {
  if (!accountSource_) return std::nullopt;
  const auto account = accountSource_();
  if (account.userId <= 0 || account.token.empty()) return std::nullopt;
  return OwnerKey{kMerchantId, account.userId, core::crypto::toHex(core::crypto::sha256(account.token))};
}

DiagnosticSnapshot* ExtraSentryFeatures::bind() {
  auto owner = currentOwner();
  if (owner != owner_) {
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
    if (auto* snapshot = bind()) snapshot->recordHealth(sample);
  } catch (...) {
  }
}

void ExtraSentryFeatures::resetForTests() {
  enabled_ = false;
  accountSource_ = nullptr;
  owner_.reset();
  snapshot_.reset();
}

}  // namespace zvk::diag
