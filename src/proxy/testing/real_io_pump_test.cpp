// The pump against a loopback peer on its own thread: a peer that takes long
// to work out its answer is waited for however long the quiet period is, and
// a peer that stays silent lets virtual time run to the caller's time-out;
// with nothing to do it waits without spending the CPU.
// The thread clock without its compiled library.
#define BOOST_CHRONO_HEADER_ONLY
#include "proxy/testing/real_io_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/chrono/thread_clock.hpp>

#include "core/async/with_timeout.h"

namespace zvk::proxy::testing {
namespace {

using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Reads one byte, then either answers after `work` of computing or keeps silent until closed.
class Peer {
 public:
  Peer(std::chrono::milliseconds work, bool answers) : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this, work, answers] {
      boost::system::error_code ec;
      acceptor_.accept(socket_, ec);
      char byte = 0;
      if (ec || asio::read(socket_, asio::buffer(&byte, 1), ec) != 1) return;
      if (!answers) {
        asio::read(socket_, asio::buffer(&byte, 1), ec);  // until the caller hangs up
        return;
      }
      // Busy, not asleep: a loaded machine makes an answer this slow.
      const auto until = std::chrono::steady_clock::now() + work;
      while (std::chrono::steady_clock::now() < until) {
      }
      asio::write(socket_, asio::buffer(&byte, 1), ec);
    });
  }
  ~Peer() { thread_.join(); }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  tcp::socket socket_{io_};
  std::thread thread_;
};

// One exchange with the peer, given up after 2 s of virtual time.
Task<bool> exchange(unsigned short port) {
  tcp::socket socket(co_await asio::this_coro::executor);
  const auto answered = co_await core::withTimeout(
      [&]() -> Task<bool> {
        auto [connectError] = co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, useTask);
        if (connectError) co_return false;
        char byte = 'x';
        auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(&byte, 1), useTask);
        if (writeError) co_return false;
        auto [readError, read] = co_await asio::async_read(socket, asio::buffer(&byte, 1), useTask);
        co_return !readError && read == 1;
      }(),
      2s);
  co_return answered.value_or(false);
}

TEST(RealIoPump, WaitsForAPeerAtWorkAndLetsTimeRunPastASilentOne) {
  struct Case {
    const char* what;
    std::chrono::milliseconds work;
    bool answers;
  };
#ifdef _WIN32
  GTEST_SKIP() << "wine shows no thread's state, so the pump cannot see a peer at work";
#endif
  const Case cases[] = {
      {"a peer working well past the quiet period", 400ms, true},
      {"a peer that never answers", 0ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asio::io_context io;
    core::VirtualClock clock;
    core::ScopedClock installed(clock);
    RealIoPump pump(io, clock, 20ms);
    Peer peer(c.work, c.answers);
    const auto began = clock.now();
    EXPECT_EQ(pump.run(exchange(peer.port())), c.answers);
    EXPECT_EQ(clock.now() - began >= 2s, !c.answers) << "virtual time ran to the time-out";
  }
}

// A condition only another thread can make hold, with nothing on the loop and
// no deadline: the pump waits between looks rather than spinning on the CPU.
TEST(RealIoPump, WaitsWithoutSpinningWhenTheLoopHasNothingToDo) {
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock installed(clock);
  RealIoPump pump(io, clock, 20ms);
  std::atomic<bool> set = false;
  std::thread setter([&] {
    const auto until = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    set = true;
  });
  const auto wallFrom = std::chrono::steady_clock::now();
  const auto cpuFrom = boost::chrono::thread_clock::now();
  EXPECT_TRUE(pump.until([&] { return set.load(); }));
  const auto cpu = boost::chrono::thread_clock::now() - cpuFrom;
  const auto wall = std::chrono::steady_clock::now() - wallFrom;
  setter.join();
  // Waiting costs this thread next to nothing; a spin takes its whole share of a core, loaded or not.
  EXPECT_LT(boost::chrono::duration_cast<boost::chrono::microseconds>(cpu).count(),
            std::chrono::duration_cast<std::chrono::microseconds>(wall).count() / 4);
}

// A condition that never holds ends at the real limit, whether the loop has
// nothing at all to do or always has a handler ready.
TEST(RealIoPump, GivesUpAtTheRealLimitOnAnEmptyOrEverBusyLoop) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "ever busy" : "empty");
    asio::io_context io;
    core::VirtualClock clock;
    core::ScopedClock installed(clock);
    RealIoPump pump(io, clock, 20ms);
    std::function<void()> again = [&] { asio::post(io, again); };
    if (busy) asio::post(io, again);
    EXPECT_FALSE(pump.until([] { return false; }, 1s));
  }
}

}  // namespace
}  // namespace zvk::proxy::testing
