#include "core_process.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/async/spawn.h"
#include "core/async/with_timeout.h"

namespace zvk::standin {

CoreProcess::CoreProcess(asio::any_io_executor executor, LineHandler onLine)
    : executor_(std::move(executor)), onLine_(std::move(onLine)) {}

CoreProcess::~CoreProcess() { *gone_ = true; }

int CoreProcess::launch(const std::string& program, const std::string& configPath, const std::string& workDir) {
  std::unique_ptr<ChildProcess> started;
  if (const int error = ChildProcess::start(executor_, program, {"run", "-c", configPath, "-D", workDir}, workDir, started);
      error != 0) {
    return error;
  }
  // A reader of a core before this one stops at its next wake.
  *gone_ = true;
  gone_ = std::make_shared<bool>(false);
  child_ = std::move(started);
  tail_.clear();
  errorLine_.clear();
  core::spawnDetached(executor_, readLines(gone_));
  return 0;
}

Task<void> CoreProcess::readLines(std::shared_ptr<bool> gone) {
  std::string buffer;
  auto* child = child_.get();
  for (;;) {
    auto reading = child->read();
    std::string piece = co_await std::move(reading);
    if (*gone) co_return;
    const bool ended = piece.empty();
    buffer += piece;
    for (std::size_t end; (end = buffer.find('\n')) != std::string::npos || (ended && !buffer.empty());) {
      if (end == std::string::npos) end = buffer.size();
      std::string line = buffer.substr(0, end);
      buffer.erase(0, std::min(end + 1, buffer.size()));
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.empty()) continue;
      tail_.push_back(line);
      if (tail_.size() > 20) tail_.pop_front();
      if (errorLine_.empty() && (line.find("FATAL") != std::string::npos || line.find("ERROR") != std::string::npos)) {
        errorLine_ = line;
      }
      if (onLine_) onLine_(line);
    }
    if (ended) co_return;
  }
}

bool CoreProcess::alive() { return child_ && child_->alive(); }

Task<void> CoreProcess::stop() {
  if (!alive()) co_return;
  child_->askToEnd();
  for (int i = 0; i < 60 && alive(); ++i) co_await core::Clock::current().sleep(std::chrono::milliseconds(50));
  child_->kill();
}

std::string CoreProcess::tail() const {
  std::string out;
  for (const auto& line : tail_) out += line + "\n";
  return out;
}

std::string CoreProcess::errorLine() const { return errorLine_; }

Task<bool> portListening(std::uint16_t port) {
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  auto attempt = [](asio::ip::tcp::socket& s, asio::ip::tcp::endpoint e) -> Task<bool> {
    auto [ec] = co_await s.async_connect(e, useTask);
    co_return !ec;
  };
  const auto connected = co_await core::withTimeout(attempt(socket, endpoint), std::chrono::milliseconds(500));
  co_return connected.value_or(false);
}

}  // namespace zvk::standin
