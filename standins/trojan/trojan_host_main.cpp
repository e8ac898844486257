// zvk-standin-trojan-host: runs Debian's trojan server for a Windows test under
// wine (trojan/platform/trojan_server.h says why).
//   zvk-standin-trojan-host PORT CONFIG LOG OUTPUT
// Connects to the test on 127.0.0.1:PORT, starts the server and says "started PID"
// (or "failed REASON"), then answers each order line with one line:
//   ended  -> "yes" or "no"     pause, resume -> "ok"
//   stop   -> ends the server, waits until it is gone, "stopped", and exits.
// When the connection ends, however the test ended, it ends the server and exits.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "core/process/child_descriptors.h"
#include "trojan/platform/trojan_server.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zvk-standin-trojan-host PORT CONFIG LOG OUTPUT\n");
    return 2;
  }
  // Wine forks this from the test process: whatever of its descriptors lacked
  // close-on-exec (its sockets, ctest's output) would stay open here.
  zvk::core::closeDescriptorsAboveStandardStreams();
  asio::io_context io;
  tcp::socket test(io);
  boost::system::error_code ec;
  test.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(std::atoi(argv[1]))}, ec);
  if (ec) {
    std::fprintf(stderr, "zvk-standin-trojan-host: cannot reach the test: %s\n", ec.message().c_str());
    return 1;
  }
  const auto say = [&](const std::string& line) { asio::write(test, asio::buffer(line + "\n"), ec); };
  std::optional<zvk::standins::TrojanServer> server;
  try {
    server.emplace(argv[2], argv[3], argv[4]);
  } catch (const std::exception& e) {
    say(std::string("failed ") + e.what());
    return 1;
  }
  say("started " + std::to_string(server->pid()));
  asio::streambuf in;
  std::string order;
  while (asio::read_until(test, in, '\n', ec) > 0 && !ec) {
    std::istream lines(&in);
    std::getline(lines, order);
    if (order == "ended") {
      say(server->ended() ? "yes" : "no");
    } else if (order == "pause") {
      server->pause();
      say("ok");
    } else if (order == "resume") {
      server->resume();
      say("ok");
    } else if (order == "stop") {
      server.reset();
      say("stopped");
      return 0;
    } else {
      say("unknown order");
    }
  }
  return 0;
}
