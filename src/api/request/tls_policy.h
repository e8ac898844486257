// Creates the TLS side of every HTTP client of the application and recognises
// certificate failures. Certificates are always verified against the system's
// trust store (plus anchors a test or developer tool adds); none is accepted
// on other grounds.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/request/http_client.h"

namespace boost::asio::ssl {
class context;
}

namespace zvk::api {

class TlsPolicy {
 public:
  // A client with the given time-outs (ms; absent keeps the defaults).
  static std::unique_ptr<HttpClient> createHttpClient(HttpClientOptions options,
                                                      std::optional<std::int64_t> connectionTimeoutMs = {},
                                                      std::optional<std::int64_t> idleTimeoutMs = {});
  // Sets the idle time-out and leaves the connect time-out to the request.
  static void applyToClientAdapter(HttpClientOptions& options, std::int64_t idleTimeoutMs);

  // The shared client context: peer verification on, system trust store.
  static std::shared_ptr<boost::asio::ssl::context> clientContext();
  // Trusts one more certificate authority (PEM) for the rest of the process.
  // Returns false when the text holds no certificate.
  static bool addTrustAnchorPem(std::string_view pem);

  static bool isCertificateFailure(const std::exception& error);
  static bool isCertificateFailure(std::exception_ptr error);
  // nullopt when the failure is a certificate failure (inconclusive), else false.
  static std::optional<bool> tunnelProbeOutcome(std::exception_ptr error);
  static bool looksLikeCertificateFailure(std::string_view text);
};

}  // namespace zvk::api
