// Linux names a socket by its inode: /proc/net/tcp lists each connection's
// inode, and /proc/PID/fd links to the sockets a process holds.
#include "service/platform/caller_socket.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zvk::standins::platform {

namespace {

// An address as /proc/net/tcp prints it: the four bytes in network order read
// as one little-endian word (x86), then the port, both in hex ("0100007F:1F90").
std::string procEndpoint(const boost::asio::ip::tcp::endpoint& endpoint) {
  const auto bytes = endpoint.address().to_v4().to_bytes();
  const unsigned word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24;
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", word, static_cast<unsigned>(endpoint.port()));
  return text;
}

}  // namespace

std::string callerSocket(const boost::asio::ip::tcp::endpoint& peer, const boost::asio::ip::tcp::endpoint& local) {
  const std::string from = procEndpoint(peer), to = procEndpoint(local);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localSide, remoteSide, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> localSide >> remoteSide >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (localSide == from && remoteSide == to) return inode == "0" ? std::string() : inode;
  }
  return {};
}

bool holdsSocket(int pid, const std::string& socket) {
  const std::string wanted = "socket:[" + socket + "]";
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(it->path(), linkError).string() == wanted) return true;
  }
  return false;
}

}  // namespace zvk::standins::platform
