/*
 * Adds OpenSSL's default certificate locations to the context on posix.
 */
#include "api/request/system_trust.h"

namespace zvk::api {

void addSystemTrust(boost::asio::ssl::context& context) { context.set_default_verify_paths(); }

}  // namespace zvk::api
