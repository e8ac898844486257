// Test base for the endpoint race and the service diagnosis: four stand-in
// services on loopback as separate roots, listeners that never answer, a
// frozen virtual clock (time-outs only fire when a test moves it) and a loop
// driven until every attempt has ended.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "api/request/app_transport_v2.h"
#include "api/testing/standin_api_test.h"
#include "core/async/clock.h"

namespace zvk::api::test_support {

// Accepts connections and never answers; counts those the client closed.
class SilentListener {
 public:
  SilentListener() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SilentListener() {
    io_.stop();
    thread_.join();
  }
  std::string root() const { return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  int accepted() const { return accepted_; }
  int closed() const { return closed_; }

 private:
  using Socket = asio::ip::tcp::socket;
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, Socket socket) {
      if (ec) return;
      ++accepted_;
      read(std::make_shared<Socket>(std::move(socket)));
      accept();
    });
  }
  void read(std::shared_ptr<Socket> socket) {
    auto buffer = std::make_shared<std::array<char, 4096>>();
    socket->async_read_some(asio::buffer(*buffer), [this, socket, buffer](boost::system::error_code ec, std::size_t) {
      if (ec) {
        ++closed_;
        return;
      }
      read(socket);
    });
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

class StandinRootsTest : public StandinApiTest {
 protected:
  using Ms = std::chrono::milliseconds;

  static void SetUpTestSuite() {
    StandinApiTest::SetUpTestSuite();
    for (auto& service : more_) {
      service = std::make_unique<standins::StandinService>();
      service->start();
      TlsPolicy::addTrustAnchorPem(service->authorityPem());
    }
  }
  static void TearDownTestSuite() {
    for (auto& service : more_) service.reset();
    StandinApiTest::TearDownTestSuite();
  }

  void SetUp() override {
    StandinApiTest::SetUp();
    for (std::size_t i = 0; i < 4; ++i) {
      service(i).clearFaults();
      service(i).clearReceived();
      service(i).setServerTimeMs(0);
    }
    AppTransportV2::setBuildValues(TransportBuildValues{});
  }
  void TearDown() override {
    AppTransportV2::setBuildValues(TransportBuildValues{});
    StandinApiTest::TearDown();
  }

  static standins::StandinService& service(std::size_t i) { return i == 0 ? *service_ : *more_.at(i - 1); }
  // The sealed transport of one service becomes the client's.
  static void trustTransportOf(std::size_t i) {
    const auto trust = service(i).trustDocument();
    AppTransportV2::setBuildValues(TransportBuildValues{trust["manifest"].get<std::string>(),
                                                        trust["root_public"].get<std::string>(), "1001"});
  }
  // A loopback https root where nothing listens.
  std::string closedRoot() {
    asio::ip::tcp::acceptor probe(io_, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = probe.local_endpoint().port();
    return "https://127.0.0.1:" + std::to_string(port);
  }
  void setForced(const std::string& root) { core::runToEnd(io_, core::Settings::setSystem("forcedApiUrl", root)); }

  // Runs the task and then the loop until every attempt it started has ended
  // (real time, at most 20 s). finished_ and drained_ tell how long each took.
  template <class T>
  T drive(Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    const auto start = std::chrono::steady_clock::now();
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e, T value) {
      error = e;
      if (!e) result.emplace(std::move(value));
      finished_ = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    });
    io_.restart();
    while (!io_.stopped() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      io_.run_for(Ms(50));
    }
    drained_ = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    if (error) std::rethrow_exception(error);
    if (!result) throw std::runtime_error("drive: the task did not finish");
    return std::move(*result);
  }

  static std::int64_t wholeSecondNow() { return core::SystemClock().wallMs() / 1000 * 1000; }

  static inline std::array<std::unique_ptr<standins::StandinService>, 3> more_;
  // The transport checks request times against the real clock, so virtual wall time starts now.
  core::VirtualClock clock_{wholeSecondNow()};
  core::ScopedClock scoped_{clock_};
  Ms finished_{0};
  Ms drained_{0};
};

}  // namespace zvk::api::test_support
