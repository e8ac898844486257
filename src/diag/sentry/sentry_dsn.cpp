/*
 * Splits a DSN into its parts with one anchored pattern, and builds from them the DSN text, the
 * upload address and the authentication value. The builders check nothing themselves, so they rely
 * on parts that parse has accepted.
 */
#include "diag/sentry/sentry_dsn.h"

#include "core/util/regex.h"

namespace zvk::diag {

std::optional<SentryDsn> SentryDsn::parse(std::string_view text) {
  // Plain http only for loopback: a report never crosses a network unencrypted.
  static const core::Regex pattern(
      R"(^(https|http)://([0-9A-Za-z]{16,64})@([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:.]+\])(:\d{1,5})?/(\d{1,20})/?$)");
  const auto match = pattern.firstMatch(text);
  if (!match) return std::nullopt;
  SentryDsn dsn{(*match)[1], (*match)[2], (*match)[3] + (*match)[4], (*match)[5]};
  if (dsn.scheme == "http") {
    // The match group leaves the port out, while dsn.host may be localhost:9000 and would fail the
    // equality test.
    const auto& host = (*match)[3];
    const bool loopback = host == "localhost" || host == "[::1]" || host.starts_with("127.");
    if (!loopback) return std::nullopt;
  }
  return dsn;
}

std::string SentryDsn::text() const { return scheme + "://" + publicKey + "@" + host + "/" + project; }

std::string SentryDsn::envelopeUrl() const { return scheme + "://" + host + "/api/" + project + "/envelope/"; }

std::string SentryDsn::authHeader() const {
  return "Sentry sentry_version=7, sentry_client=zevkaro-native/1.0, sentry_key=" + publicKey;
}

}  // namespace zvk::diag
