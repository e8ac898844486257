// What the tests around a stand-in core share: a loopback web server that
// tells callers apart by their address, free ports, and blocking exchanges
// with the core's mixed port and controller. Each runs on its own thread or
// blocks the caller, so the loop under test is never involved.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/util/json.h"
#include <random>

namespace zvk::standins::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace port_detail {

// The ports this process has handed out. Each stays reserved until the process
// ends by a UDP socket bound to its number (no test listens on UDP there), so
// that test programs running side by side never hand out one port twice: a
// port picked here is often listened on only later, and meanwhile another
// program's check would find it free.
struct Handed {
  std::mutex mutex;
  asio::io_context io;
  std::vector<asio::ip::udp::socket> tokens;
};

inline Handed& handed() {
  static Handed h;
  return h;
}

// False when this process or another test program holds the port.
inline bool reserve(int port) {
  auto& h = handed();
  std::lock_guard guard(h.mutex);
  asio::ip::udp::socket token(h.io);
  boost::system::error_code ec;
  token.open(asio::ip::udp::v4(), ec);
  if (!ec) token.bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  if (ec) return false;
  h.tokens.push_back(std::move(token));
  return true;
}

}  // namespace port_detail

// A port below the system's ephemeral range (32768 and up) that is free now
// and handed to no other test: one the system hands out could become the local
// end of any test's outgoing connection before the port is listened on.
inline int freePort() {
  std::random_device random;
  std::uniform_int_distribution<int> pick(20000, 32000);
  asio::io_context io;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int port = pick(random);
    boost::system::error_code ec;
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    if (!ec && port_detail::reserve(port)) return port;
  }
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

// A loopback HTTP server on its own thread: every request is answered with the
// caller's address as the body (or 204 without one) and the address is kept.
class EchoServer {
 public:
  enum class Answer { address, noContent };

  explicit EchoServer(Answer answer = Answer::address) : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this, answer] {
      for (;;) {
        tcp::socket socket(io_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
        std::string request;
        char c;
        while (request.find("\r\n\r\n") == std::string::npos && asio::read(socket, asio::buffer(&c, 1), ec) == 1)
          request.push_back(c);
        const auto peer = socket.remote_endpoint(ec).address().to_string();
        {
          std::lock_guard lock(mutex_);
          peers_.push_back(peer);
        }
        const bool head = request.rfind("HEAD ", 0) == 0;
        const std::string reply =
            answer == Answer::noContent
                ? "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"
                : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(peer.size()) + "\r\nConnection: close\r\n\r\n" +
                      (head ? "" : peer);
        asio::write(socket, asio::buffer(reply), ec);
      }
    });
  }
  ~EchoServer() {
    stopping_ = true;
    tcp::socket poke(io_);
    boost::system::error_code ec;
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  int port() const { return acceptor_.local_endpoint().port(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  std::string lastPeer() {
    std::lock_guard lock(mutex_);
    return peers_.empty() ? "" : peers_.back();
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::mutex mutex_;
  std::vector<std::string> peers_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// One blocking exchange with a loopback port: the whole answer until the peer
// closes; empty when nothing listens. With a `limit`, reading stops once
// nothing came for that long (a peer that accepts and answers nothing).
inline std::string roundTrip(int port, const std::string& bytes, std::chrono::seconds limit = std::chrono::seconds(0)) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  if (ec) return {};
  if (limit.count() > 0) {
#ifdef _WIN32
    // Winsock takes the limit in milliseconds.
    const DWORD wait = static_cast<DWORD>(limit.count() * 1000);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
#else
    const timeval wait{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
#endif
  }
  asio::write(socket, asio::buffer(bytes), ec);
  std::string answer;
  std::array<char, 4096> chunk;
  for (;;) {
    const auto n = socket.read_some(asio::buffer(chunk), ec);
    if (ec) break;
    answer.append(chunk.data(), n);
  }
  return answer;
}

// A GET of http://host:port/ through a mixed port.
inline std::string fetchThrough(int mixedPort, const std::string& host, int port,
                                std::chrono::seconds limit = std::chrono::seconds(0)) {
  const auto target = host + ":" + std::to_string(port);
  return roundTrip(mixedPort, "GET http://" + target + "/ HTTP/1.1\r\nHost: " + target + "\r\n\r\n", limit);
}

// A request to a core's controller, with the bearer secret when given.
inline std::string controllerRequest(int port, const std::string& target, const std::optional<std::string>& secret,
                                     const std::string& method = "GET", const std::string& body = "") {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (secret) request += "Authorization: Bearer " + *secret + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return roundTrip(port, request);
}

// The status code of an HTTP answer; 0 without one.
inline int statusOf(const std::string& answer) {
  if (answer.size() < 12 || answer.compare(0, 5, "HTTP/") != 0) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

inline std::string bodyOf(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// A core configuration with only a mixed inbound and a controller, going direct.
inline Json coreConfig(int mixedPort, int controllerPort) {
  return {{"log", {{"level", "info"}}},
          {"inbounds", Json::array({{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", mixedPort}}})},
          {"outbounds", Json::array({{{"type", "direct"}, {"tag", "direct"}}})},
          {"route", {{"final", "direct"}}},
          {"experimental", {{"clash_api", {{"external_controller", "127.0.0.1:" + std::to_string(controllerPort)}}}}}};
}

}  // namespace zvk::standins::testing
