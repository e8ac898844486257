/*
 * Wires a checked configuration, a log, scripted faults and one event loop into a running core.
 * The constructor builds the shared state; start() opens the listeners on the calling thread,
 * queues their coroutines on the loop's context and starts the loop last. A failure to listen
 * therefore returns its text before the loop has been started.
 */
#include "standin_core.h"

#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "asio/loop_thread.h"

#include "core_state.h"

namespace zvk::standins {

// Members are destroyed in reverse order, so the loop goes first, while the log, faults and state
// its handlers use still exist. Keep it declared last.
struct StandinCore::Impl {
  std::unique_ptr<CoreLog> log;
  std::unique_ptr<Faults> faults;
  std::unique_ptr<CoreState> state;
  // Its listeners, sessions and timers live in its handlers, so they end on its thread.
  LoopThread loop;
};

StandinCore::StandinCore(CoreConfig config, std::ostream& logOut, std::filesystem::path configDir, std::string faultsEnv)
    : impl_(std::make_unique<Impl>()) {
  LogLevel level = LogLevel::info;
  parseLogLevel(config.logLevel, level);
  impl_->log = std::make_unique<CoreLog>(logOut, level, config.logTimestamp);
  if (!config.logOutput.empty()) {
    // A relative path is the working directory's (-D), as for the core.
    const auto path = std::filesystem::path(config.logOutput);
    // A log file that cannot be opened is not fatal: the core goes on and says so in a warning.
    if (!impl_->log->openFile(path.string())) impl_->log->warn("log: open " + path.string() + ": cannot open; writing to console");
  }
  impl_->faults = std::make_unique<Faults>(std::move(faultsEnv), configDir / "standin-core-faults.json");
  impl_->state = std::unique_ptr<CoreState>(new CoreState{std::move(config), *impl_->log, *impl_->faults, {}, {}});
  impl_->state->open = &impl_->loop.open();
}

StandinCore::~StandinCore() { stop(); }

std::string StandinCore::start() {
  auto& s = *impl_->state;
  const auto began = std::chrono::steady_clock::now();
  // Each step runs only when the one before it succeeded, and any error yields nullopt. The host
  // has to be a literal address, since this form of make_address throws on anything else.
  auto listen = [&](const std::string& host, int port) -> std::optional<tcp::acceptor> {
    boost::system::error_code ec;
    tcp::acceptor acceptor(impl_->loop.context());
    const tcp::endpoint endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), ec);
    // Has to come before bind() to take effect; it lets a restarted core bind while old
    // connections linger in TIME_WAIT.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::nullopt;
    return acceptor;
  };
  // Read once, so one start treats its inbounds alike. The controller below opens regardless.
  const bool closed = impl_->faults->inboundsClosed();
  for (const auto& in : s.config.inbounds) {
    if (closed) {
      s.log.warn("inbound/" + in.type + "[" + in.tag + "]: not opened (scripted closed_inbounds)");
      continue;
    }
    if (in.type == "tun") {
      s.log.warn("inbound/tun[" + in.tag + "]: the stand-in core opens no TUN device; skipped");
      continue;
    }
    auto acceptor = listen(in.listen, in.listenPort);
    const std::string where = "inbound/" + in.type + "[" + in.tag + "]";
    if (!acceptor)
      return "start service: start " + where + ": listen tcp " + in.listen + ":" + std::to_string(in.listenPort) +
             ": bind: address already in use";
    // This only queues the coroutine, which gets its turn once the loop runs. Clients can already
    // connect, as the kernel queues them from listen() on.
    asio::co_spawn(impl_->loop.context(), serveMixed(s, std::move(*acceptor), in.tag), asio::detached);
    s.log.info(where + ": tcp server started at " + in.listen + ":" + std::to_string(in.listenPort));
  }
  if (s.config.controllerPort) {
    auto acceptor = listen(s.config.controllerHost, s.config.controllerPort);
    const std::string address = s.config.controllerHost + ":" + std::to_string(s.config.controllerPort);
    if (!acceptor) return "start service: start clash-api: listen tcp " + address + ": bind: address already in use";
    asio::co_spawn(impl_->loop.context(), serveController(s, std::move(*acceptor)), asio::detached);
    s.log.info("clash-api: restful api listening at " + address);
  }
  // Fractions of a second count: 1.5 becomes 1500 ms. The handler's copy of the shared pointer
  // keeps the timer alive after start() returns.
  if (auto after = impl_->faults->exitAfterSeconds()) {
    auto exitTimer = std::make_shared<asio::steady_timer>(impl_->loop.context(),
                                                          std::chrono::milliseconds(static_cast<long>(*after * 1000)));
    exitTimer->async_wait([this, exitTimer](boost::system::error_code ec) {
      if (ec) return;
      impl_->log->error("sing-box exited (scripted fault)");
      // This runs on the loop's own thread, so it only asks for the end and leaves stop() to the
      // owner.
      impl_->loop.requestStop();
    });
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  char took[32];
  std::snprintf(took, sizeof took, "%.2fs", seconds);
  s.log.info(std::string("sing-box started (") + took + ")");
  impl_->loop.start();
  return {};
}

void StandinCore::wait() { impl_->loop.wait(); }

void StandinCore::stop() {
  // Makes stop() harmless for the destructor when start() was never called or failed.
  if (!impl_->loop.started()) return;
  impl_->loop.stop();
  impl_->log->info("sing-box closed");
}

void StandinCore::requestStop() { impl_->loop.requestStop(); }

void StandinCore::signalled() {
  if (const double delay = impl_->faults->stopDelaySeconds(); delay > 0) {
    impl_->log->warn("signal: exiting in " + std::to_string(delay) + " s (scripted stop_delay_s)");
    // Sleeps on the caller's thread, so the loop keeps serving during the delay.
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
  }
  requestStop();
}

int StandinCore::controllerPort() const { return impl_->state->config.controllerPort; }

Faults& StandinCore::faults() { return *impl_->faults; }

}  // namespace zvk::standins
