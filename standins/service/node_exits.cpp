/*
 * Finds the socket behind a connection and returns the address of the first listed node whose
 * process holds it, or the peer's own address when a step finds nothing.
 */
#include "service/node_exits.h"

#include "service/platform/caller_socket.h"

namespace zvk::standins {

std::string exitAddress(const std::vector<NodeExit>& exits, const boost::asio::ip::tcp::endpoint& peer,
                        const boost::asio::ip::tcp::endpoint& local) {
  const std::string own = peer.address().to_string();
  if (exits.empty() || !peer.address().is_v4() || !local.address().is_v4()) return own;
  const std::string socket = platform::callerSocket(peer, local);
  if (socket.empty()) return own;
  for (const auto& exit : exits) {
    // A pid of 0, the default, matches nothing.
    if (exit.pid > 0 && platform::holdsSocket(exit.pid, socket)) return exit.address;
  }
  return own;
}

}  // namespace zvk::standins
