// The platform's own trusted roots, added to a TLS client context.
#pragma once

#include <boost/asio/ssl/context.hpp>

namespace zvk::api {

// posix: OpenSSL's default folders; Windows: the system's "ROOT" store
// (OpenSSL's compiled-in folders hold nothing there).
void addSystemTrust(boost::asio::ssl::context& context);

}  // namespace zvk::api
