// A Sentry DSN ("https://KEY@HOST[:PORT]/PROJECT") and where its envelopes go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvk::diag {

struct SentryDsn {
  std::string scheme;     // "https" (or "http" for a loopback stand-in)
  std::string publicKey;  // the project's public key
  std::string host;       // host, with ":port" when the DSN names one
  std::string project;    // numeric project id

  // Nothing for a text that is not a DSN of this form.
  static std::optional<SentryDsn> parse(std::string_view text);

  std::string text() const;
  // "SCHEME://HOST/api/PROJECT/envelope/"
  std::string envelopeUrl() const;
  // The X-Sentry-Auth header's value.
  std::string authHeader() const;
};

}  // namespace zvk::diag
