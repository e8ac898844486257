// The fake proxy core and the fake runner of the service-process tests, one
// program copied under both names.
//   run -c CONFIG -D DIR   as the core; DIR/fake-core.mode steers it:
//                          "listen" (default), "exit", "silent", "listen6",
//                          "die-after MS"; a line "netdir PATH" makes it create
//                          its TUN adapter there.
//   relay SOCKET           as the runner: relays stdin to the service and the
//                          service's bytes to stdout until either side ends.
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
#include <sstream>
#include <string>

#include "coresvc/config/value_checks.h"
#include "coresvc/json/json.h"

using namespace zvk::coresvc;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int listenOn(bool v6, uint32_t port) {
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  if (v6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || listen(fd, 4) != 0) {
    std::perror("fake core: listen");
    return -1;
  }
  return fd;
}

int runCore(const std::string& configPath, const std::string& dir) {
  std::string mode = "listen", netDir;
  long dieAfter = -1;
  std::istringstream steer(readFile(dir + "/fake-core.mode"));
  for (std::string line; std::getline(steer, line);) {
    if (line.rfind("netdir ", 0) == 0) netDir = line.substr(7);
    else if (line.rfind("die-after ", 0) == 0) mode = "listen", dieAfter = std::stol(line.substr(10));
    else if (!line.empty()) mode = line;
  }
  if (mode == "exit") return 3;
  JsonValue config;
  if (!json_parse(readFile(configPath), config)) return 4;
  const JsonValue& inbounds = json_member(config, "inbounds");
  if (!inbounds.isArray() || inbounds.items.size() != 2) return 4;
  std::string adapter = json_member(inbounds.items[0], "interface_name").text;
  if (!netDir.empty() && !adapter.empty()) {
    std::string entry = netDir + "/" + adapter;
    mkdir(entry.c_str(), 0755);
    std::ofstream(entry + "/tun_flags") << "0x1002\n";
  }
  if (mode == "silent") {
    for (;;) pause();
  }
  std::string controller = json_member(json_member(json_member(config, "experimental"), "clash_api"),
                                       "external_controller").text;
  uint32_t control = parse_port(controller.substr(controller.find(':') + 1));
  uint32_t mixed = parse_port(json_member(inbounds.items[1], "listen_port").text);
  int a = listenOn(false, control);
  int b = listenOn(mode == "listen6", mixed);
  if (a < 0 || b < 0) return 5;
  if (dieAfter >= 0) {
    usleep(static_cast<useconds_t>(dieAfter) * 1000);
    return 6;
  }
  for (;;) pause();
}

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
    if (p[0].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) return 0;  // the test closed our input: leave
      if (send(fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return 0;
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return 0;  // the service ended the connection
      if (write(1, buf, static_cast<std::size_t>(n)) != n) return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "run" && argc == 6 && std::string(argv[2]) == "-c" && std::string(argv[4]) == "-D") {
    return runCore(argv[3], argv[5]);
  }
  if (cmd == "relay" && argc == 3) return relay(argv[2]);
  std::fprintf(stderr, "usage: fake core: run -c CONFIG -D DIR | relay SOCKET\n");
  return 1;
}
