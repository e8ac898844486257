// A name server on loopback for lookup tests: A queries get 127.0.0.1,
// AAAA queries an empty answer, and names beginning "silent" nothing at all
// (a server that never answers). Runs on a thread of its own, so processes
// and the test's own loop can both ask it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace zvk::api::testing {

class StubNameServer {
 public:
  StubNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StubNameServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  StubNameServer(const StubNameServer&) = delete;
  StubNameServer& operator=(const StubNameServer&) = delete;

  // As NameLookup::useServers and ZVK_NAME_SERVERS take it.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int questions() const { return questions_; }

 private:
  void serve() {
    unsigned char query[512];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      const auto n = ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&peer), &size);
      if (n < 12) continue;
      ++questions_;
      // The question: labels up to the root, then type and class.
      std::size_t at = 12;
      std::string name;
      while (at < static_cast<std::size_t>(n) && query[at] != 0) {
        const std::size_t length = query[at];
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(query + at + 1), length);
        at += length + 1;
      }
      if (at + 5 > static_cast<std::size_t>(n) || name.rfind("silent", 0) == 0) continue;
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
      ::sendto(fd_, reply, length, 0, reinterpret_cast<sockaddr*>(&peer), size);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> questions_{0};
  std::thread thread_;
};

}  // namespace zvk::api::testing
