#include "cli_socket.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <stdexcept>

#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/process/child_descriptors.h"
#include "platform/private_files.h"

namespace zvk::standin {

namespace {

using Socket = asio::local::stream_protocol::socket;

std::string line(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

Task<void> send(Socket& socket, std::string text) { co_await asio::async_write(socket, asio::buffer(text), useTask); }

Task<std::size_t> readLine(Socket& socket, std::string& buffer) {
  auto [ec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, CliServer::kMaxLine), '\n', useTask);
  co_return ec ? 0 : n;
}

}  // namespace

CliServer::CliServer(asio::any_io_executor executor, std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)), acceptor_(executor) {
  boost::system::error_code ec;
  {
    const PrivateSocketScope scope(path_);
    acceptor_.open();
    core::closeOnExec(acceptor_);
    acceptor_.bind(asio::local::stream_protocol::endpoint(path_), ec);
  }
  if (ec) throw std::runtime_error("cli socket " + path_ + ": " + ec.message());
  acceptor_.listen();
  core::spawnDetached(executor, acceptLoop());
}

CliServer::~CliServer() {
  *alive_ = false;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  std::error_code gone;
  std::filesystem::remove(path_, gone);
}

Task<void> CliServer::acceptLoop() {
  auto alive = alive_;
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(useTask);
    if (!*alive || ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    core::closeOnExec(socket);
    core::spawnDetached(acceptor_.get_executor(), serve(std::move(socket)));
  }
}

Task<void> CliServer::serve(Socket socket) {
  auto alive = alive_;
  Json answer;
  const auto peer = socketPeerUser(static_cast<std::intptr_t>(socket.native_handle()));
  if (!peer || !admits(*peer, currentUser())) {
    answer = {{"ok", false}, {"error", "forbidden"}};
  } else {
    std::string buffer;
    auto reading = readLine(socket, buffer);
    const auto read = co_await core::withTimeout(std::move(reading), std::chrono::seconds(5));
    const Json request = read && *read > 0 ? Json::parse(buffer.substr(0, *read), nullptr, false) : Json();
    if (!request.is_object() || !request.value("method", Json()).is_string()) {
      answer = {{"ok", false}, {"error", "bad_request"}};
    } else {
      auto work = handler_(request["method"].get<std::string>(), request.value("argument", Json()));
      const auto result = co_await std::move(work);
      if (!*alive) co_return;
      answer = result.ok() ? Json{{"ok", true}, {"reply", result.value()}} : Json{{"ok", false}, {"error", result.describe()}};
    }
  }
  auto text = line(answer);
  co_await send(socket, std::move(text));
}

Json cliCall(const std::string& socketPath, const std::string& method, const Json& argument) {
  asio::io_context io;
  Socket socket(io);
  boost::system::error_code ec;
  socket.connect(asio::local::stream_protocol::endpoint(socketPath), ec);
  if (ec) throw std::runtime_error("cannot reach the runner at " + socketPath + ": " + ec.message());
  asio::write(socket, asio::buffer(line({{"method", method}, {"argument", argument}})), ec);
  std::string buffer;
  asio::read_until(socket, asio::dynamic_buffer(buffer, CliServer::kMaxLine), '\n', ec);
  const Json answer = Json::parse(buffer, nullptr, false);
  if (answer.is_discarded()) throw std::runtime_error("the runner gave no answer");
  return answer;
}

}  // namespace zvk::standin
