// The fake core's sockets and the relay over the stand-in's Unix domain socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "coresvc/fake_core/fake_core.h"
#include "coresvc/fake_core/loopback_bind.h"

namespace zvk::coresvc::fake_core {

// The socket is left open on success, because the listener has to last as long as the process.
bool listenOn(bool v6, uint32_t port) {
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // Lets a new run bind the port while connections of an earlier one still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  const int rc = bindLoopback(fd, v6, port);
  if (rc != 0 || listen(fd, 4) != 0) {
    std::perror("fake core: listen");
    return false;
  }
  return true;
}

// The result of mkdir is not looked at, so a directory that already exists is kept and its
// tun_flags rewritten. Only one level is made: netDir itself must exist.
void makeAdapter(const std::string& netDir, const std::string& adapter) {
  std::string entry = netDir + "/" + adapter;
  mkdir(entry.c_str(), 0755);
  std::ofstream(entry + "/tun_flags") << "0x1002\n";
}

void sleepForever() {
  // pause returns once a signal handler has run, hence the loop.
  for (;;) pause();
}

void sleepMs(long ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

int relay(const std::string& socketPath) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
  char buf[65536];
  pollfd p[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    if (poll(p, 2, -1) < 0) return 3;
    // A closed input may show up as POLLHUP without POLLIN; the read then gives 0 and ends the
    // relay.
    if (p[0].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) return 0;  // the test closed our input: leave
      // MSG_NOSIGNAL turns a closed peer into a failed send, where SIGPIPE would kill the process.
      if (send(fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return 0;
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return 0;  // the service ended the connection
      if (write(1, buf, static_cast<std::size_t>(n)) != n) return 0;
    }
  }
}

}  // namespace zvk::coresvc::fake_core
