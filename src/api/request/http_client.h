// The application's HTTP client: one per API call, Beast over asio::ssl with
// certificate and host-name verification, time-outs on the process clock, no
// redirects and a status rule.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/util/json.h"

namespace zvk::api {

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // raw bytes
  std::string url;   // the request's full URL
  bool bodyPastLimit = false;  // the body ran past the limit and was dropped (emptyBodyPastLimit)

  // The first header of that name (case-insensitive), empty when absent.
  std::string header(std::string_view name) const;
};

class HttpError : public std::runtime_error {
 public:
  enum class Kind { badUrl, connect, connectTimeout, receiveTimeout, cancelled, tls, status, protocol, bodyLimit };

  HttpError() : HttpError(Kind::protocol, "no error") {}
  HttpError(Kind kind, std::string message, std::string inner = {}, std::optional<HttpResponse> response = {},
            long verifyResult = 0, std::string cause = {})
      : std::runtime_error(std::move(message)),
        kind_(kind),
        inner_(std::move(inner)),
        response_(std::move(response)),
        verifyResult_(verifyResult),
        cause_(std::move(cause)) {}

  Kind kind() const { return kind_; }
  // The text of the underlying error (OpenSSL's, the socket's), empty when none.
  const std::string& inner() const { return inner_; }
  const std::optional<HttpResponse>& response() const { return response_; }
  int status() const { return response_ ? response_->status : 0; }
  // OpenSSL's certificate verify result when the handshake failed on it (0 otherwise).
  long verifyResult() const { return verifyResult_; }
  // Message and inner text together.
  std::string fullText() const;
  // Why, in one word for log lines: "timeout", "certificate", "tls",
  // "body_limit", "refused", "reset", "lookup", "connect", "cancelled",
  // "status", "protocol" or "bad_url".
  std::string cause() const;

 private:
  Kind kind_;
  std::string inner_;
  std::optional<HttpResponse> response_;
  long verifyResult_;
  std::string cause_;
};

struct HttpClientOptions {
  std::string baseUrl;
  std::int64_t connectTimeoutMs = 10000;  // name lookup, connect and TLS handshake
  std::int64_t receiveTimeoutMs = 20000;  // sending the request and reading the answer
  std::int64_t idleTimeoutMs = 5000;      // a kept-alive connection older than this is not reused
  Json headers = Json::object();          // texts, sent in insertion order
  bool strictStatus = true;               // raise every status outside 200..299 with its response
  bool staleRetry = false;                // resend once when a kept-alive connection had been dropped
  std::size_t maxBodyBytes = 64u << 20;  // a longer answer fails as "body_limit"
  // A longer answer is the status with an empty body instead (probes that only
  // judge small answers); the status rule still applies.
  bool emptyBodyPastLimit = false;
  // "host:port" of an HTTP proxy every request goes through (a CONNECT tunnel for
  // https, the absolute URL for http); empty: straight to the server.
  std::string proxy;
  // The Proxy-Authorization value for that proxy (on the tunnel's CONNECT, or
  // on a plain request); empty: none.
  std::string proxyAuthorization;
  // An address literal connections leave from: only the server's addresses of
  // its family count, the first of them is dialled, and none fails as "No
  // address"; empty: the system's choice.
  std::string localAddress;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpClientOptions& options() { return options_; }
  const HttpClientOptions& options() const { return options_; }

  // pathOrUrl is joined to the base URL unless it is an absolute URL. A body
  // without content type takes the headers' "content-type".
  Task<HttpResponse> request(std::string method, std::string pathOrUrl, std::string body = {},
                             std::optional<core::CancelToken> cancel = std::nullopt);
  // GET with the parameters as query; POST with them form-encoded.
  Task<HttpResponse> get(std::string path, const Json& query, std::optional<core::CancelToken> cancel = std::nullopt);
  Task<HttpResponse> postForm(std::string path, const Json& form,
                              std::optional<core::CancelToken> cancel = std::nullopt);

  // Drops the kept-alive connection; the client can still be used.
  void close();

  struct Connection;

 private:
  Task<HttpResponse> send(const std::string& method, const std::string& url, const std::string& body,
                          const std::optional<core::CancelToken>& cancel, bool& written);

  HttpClientOptions options_;
  std::shared_ptr<Connection> idle_;
};

}  // namespace zvk::api
