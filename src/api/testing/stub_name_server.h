// A name server on loopback for lookup tests: A queries get 127.0.0.1,
// AAAA queries an empty answer, and names beginning "silent" nothing at all
// (a server that never answers). Runs on a thread of its own, so processes
// and the test's own loop can both ask it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>

namespace zvk::api::testing {

class StubNameServer {
 public:
  StubNameServer() : socket_(io_, endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    port_ = socket_.local_endpoint().port();
    receive();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~StubNameServer() {
    io_.stop();
    thread_.join();
  }
  StubNameServer(const StubNameServer&) = delete;
  StubNameServer& operator=(const StubNameServer&) = delete;

  // As NameLookup::useServers and ZVK_NAME_SERVERS take it.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int questions() const { return questions_; }

 private:
  using endpoint = boost::asio::ip::udp::endpoint;

  void receive() {
    socket_.async_receive_from(boost::asio::buffer(query_), peer_, [this](boost::system::error_code error, std::size_t n) {
      if (error == boost::asio::error::operation_aborted) return;
      if (!error) answer(n);
      receive();
    });
  }

  void answer(std::size_t n) {
    const unsigned char* query = query_;
    if (n < 12) return;
    ++questions_;
    // The question: labels up to the root, then type and class.
    std::size_t at = 12;
    std::string name;
    while (at < n && query[at] != 0) {
      const std::size_t length = query[at];
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<const char*>(query + at + 1), length);
      at += length + 1;
    }
    if (at + 5 > n || name.rfind("silent", 0) == 0) return;
    const std::size_t questionEnd = at + 5;
    const bool wantsA = query[at + 1] == 0 && query[at + 2] == 1;
    unsigned char reply[512];
    std::copy(query, query + questionEnd, reply);
    reply[2] = 0x81;  // an answer to a recursive query
    reply[3] = 0x80;
    reply[6] = 0, reply[7] = wantsA ? 1 : 0;
    reply[8] = reply[9] = reply[10] = reply[11] = 0;
    std::size_t length = questionEnd;
    if (wantsA) {
      const unsigned char answer[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
      std::copy(std::begin(answer), std::end(answer), reply + length);
      length += sizeof answer;
    }
    boost::system::error_code ignored;
    socket_.send_to(boost::asio::buffer(reply, length), peer_, 0, ignored);
  }

  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_;
  endpoint peer_;
  unsigned char query_[512];
  std::uint16_t port_ = 0;
  std::atomic<int> questions_{0};
  std::thread thread_;
};

}  // namespace zvk::api::testing
