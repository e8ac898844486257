// Certificates made at start for the stand-in service's TLS listeners: a
// private authority and leaf certificates it signs. Nothing is stored.
#pragma once

#include <string>
#include <vector>

namespace zvk::standins {

struct Pem {
  std::string certificate;
  std::string privateKey;
};

// A self-signed certificate authority with a fresh P-256 key.
Pem makeAuthority(const std::string& commonName);
// A server certificate for the given names (IP literals become IP entries),
// valid for a day, signed by the authority.
Pem issueServerCertificate(const Pem& authority, const std::vector<std::string>& names);

}  // namespace zvk::standins
