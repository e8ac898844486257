// The nodes run on Linux, beside a Windows service: no socket of theirs is
// known here, and every caller answers as itself.
#include "service/platform/caller_socket.h"

namespace zvk::standins::platform {

std::string callerSocket(const boost::asio::ip::tcp::endpoint&, const boost::asio::ip::tcp::endpoint&) { return {}; }

bool holdsSocket(int, const std::string&) { return false; }

}  // namespace zvk::standins::platform
