#include "service/node_exits.h"

#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zvk::standins {

namespace {

// An address as /proc/net/tcp prints it: the four bytes in network order read
// as one host-order word, then the port, both in hex ("0100007F:1F90").
std::string procEndpoint(const boost::asio::ip::tcp::endpoint& endpoint) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", htonl(endpoint.address().to_v4().to_uint()),
                static_cast<unsigned>(endpoint.port()));
  return text;
}

// The socket inode of the caller's end: its local side is `peer`, its remote side `local`.
std::string callerInode(const boost::asio::ip::tcp::endpoint& peer, const boost::asio::ip::tcp::endpoint& local) {
  const std::string from = procEndpoint(peer), to = procEndpoint(local);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localSide, remoteSide, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> localSide >> remoteSide >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (localSide == from && remoteSide == to) return inode;
  }
  return {};
}

bool holdsSocket(int pid, const std::string& inode) {
  const std::string wanted = "socket:[" + inode + "]";
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(it->path(), linkError).string() == wanted) return true;
  }
  return false;
}

}  // namespace

std::string exitAddress(const std::vector<NodeExit>& exits, const boost::asio::ip::tcp::endpoint& peer,
                        const boost::asio::ip::tcp::endpoint& local) {
  const std::string own = peer.address().to_string();
  if (exits.empty() || !peer.address().is_v4() || !local.address().is_v4()) return own;
  const std::string inode = callerInode(peer, local);
  if (inode.empty() || inode == "0") return own;
  for (const auto& exit : exits) {
    if (exit.pid > 0 && holdsSocket(exit.pid, inode)) return exit.address;
  }
  return own;
}

}  // namespace zvk::standins
