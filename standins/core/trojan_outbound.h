// The trojan protocol towards a node: TLS to the server with the node's server
// name (the certificate checked against it unless the outbound is insecure;
// trusted roots are OpenSSL's defaults, which SSL_CERT_FILE can point at a test
// authority), then the password's hex SHA-224, CRLF, the CONNECT request header
// (command 1, address type, address, port), CRLF, and the payload.
#pragma once

#include <string>

#include "core_state.h"

namespace zvk::standins {

// The request header that follows the TLS handshake.
std::string trojanRequestHeader(const std::string& password, const std::string& host, int port);

// Connects through the trojan server of `spec`; on success the socket is one
// end of a local pair whose other end is relayed over the TLS session.
asio::awaitable<DialResult> dialTrojan(CoreState& state, const OutboundSpec& spec, const std::string& host, int port,
                                       std::uint32_t id, std::chrono::steady_clock::time_point since);

}  // namespace zvk::standins
