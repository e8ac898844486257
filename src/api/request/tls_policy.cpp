/*
 * Builds one TLS client context on first use and hands the same one out until a trust anchor is
 * added, which drops it so that the next call builds it again with every anchor so far. The other
 * half sorts errors: a verify result or known phrases in an error's texts mark a certificate
 * failure, and the tunnel probe turns that verdict into "inconclusive" or "failed".
 */
#include "api/request/tls_policy.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "api/request/system_trust.h"

namespace zvk::api {

namespace {

// The anchors outlive each context, because a rebuilt context starts empty and needs them all
// again.
struct TrustState {
  std::vector<std::string> anchors;
  std::shared_ptr<asio::ssl::context> context;
};

TrustState& trust() {
  static TrustState state;
  return state;
}

}  // namespace

std::unique_ptr<HttpClient> TlsPolicy::createHttpClient(HttpClientOptions options,
                                                        std::optional<std::int64_t> connectionTimeoutMs,
                                                        std::optional<std::int64_t> idleTimeoutMs) {
  // An absent time-out leaves the value already in options, not a fixed default.
  if (connectionTimeoutMs) options.connectTimeoutMs = *connectionTimeoutMs;
  if (idleTimeoutMs) options.idleTimeoutMs = *idleTimeoutMs;
  return std::make_unique<HttpClient>(std::move(options));
}

void TlsPolicy::applyToClientAdapter(HttpClientOptions& options, std::int64_t idleTimeoutMs) {
  options.idleTimeoutMs = idleTimeoutMs;
}

std::shared_ptr<asio::ssl::context> TlsPolicy::clientContext() {
  auto& state = trust();
  if (!state.context) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1);
    // The roots and anchors go in before the context is shared, so no client sees it half set up.
    addSystemTrust(*context);
    context->set_verify_mode(asio::ssl::verify_peer);
    for (const auto& pem : state.anchors) {
      boost::system::error_code ec;
      // With ec given, a rejected anchor does not throw, and the loop goes on to the next one.
      context->add_certificate_authority(asio::buffer(pem), ec);
    }
    state.context = std::move(context);
  }
  return state.context;
}

bool TlsPolicy::addTrustAnchorPem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return false;
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
  // The text must parse as a certificate before it is stored, so a false return leaves anchors and
  // context as they were.
  if (!cert) return false;
  auto& state = trust();
  state.anchors.emplace_back(pem);
  // Clients that hold the old context keep it alive through their shared_ptr and do not gain the
  // anchor.
  state.context.reset();  // the next client builds a context with the new anchor
  return true;
}

bool TlsPolicy::looksLikeCertificateFailure(std::string_view text) {
  static constexpr std::array<std::string_view, 13> kFragments = {
      "certificate_verify_failed", "certificateexception",   "bad_certificate",
      "bad certificate",           "cert_has_expired",       "certificate has expired",
      "self signed certificate",   "self-signed",            "hostname mismatch",
      "certificate is not valid",  "unable to get local issuer certificate", "certificate unknown",
      "certificate verify failed",
  };
  // The fragments are lower case, so the text is lowered first: "CERTIFICATE_VERIFY_FAILED" then
  // matches the first one.
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::any_of(kFragments.begin(), kFragments.end(),
                     [&](std::string_view fragment) { return lower.find(fragment) != std::string::npos; });
}

bool TlsPolicy::isCertificateFailure(const std::exception& error) {
  if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
    // The verify result decides without any text; the phrases are tried only when it is X509_V_OK.
    if (http->verifyResult() != X509_V_OK) return true;
    if (looksLikeCertificateFailure(http->inner())) return true;
    if (looksLikeCertificateFailure(http->what())) return true;
    return looksLikeCertificateFailure(http->fullText());
  }
  return looksLikeCertificateFailure(error.what());
}

bool TlsPolicy::isCertificateFailure(std::exception_ptr error) {
  // Rethrowing a null exception_ptr is undefined, so null must leave here.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return isCertificateFailure(e);
  } catch (...) {
    return false;
  }
}

// Anything that is not a certificate failure counts as false, a null error included.
std::optional<bool> TlsPolicy::tunnelProbeOutcome(std::exception_ptr error) {
  if (isCertificateFailure(error)) return std::nullopt;
  return false;
}

}  // namespace zvk::api
