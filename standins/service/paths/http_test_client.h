// One HTTP exchange with a running stand-in service's plain listener, for
// tests of what only the listener adds (the caller's address, multipart bodies).
#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "service/service.h"

namespace zvk::standins::testing {

struct Fetched {
  int status = 0;
  std::string contentType;
  std::string body;
};

struct Sent {
  std::string method = "GET";
  std::string path;
  std::string contentType;
  std::string body;
  std::string from = "127.0.0.1";  // the source address to bind
};

// Opens a new connection for one request and closes it on return. Every failure throws: the socket
// and HTTP calls are the overloads without an error code, and std::stoi throws when the root is
// empty and has no port.
inline Fetched fetch(const StandinService& service, const Sent& sent) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  using tcp = asio::ip::tcp;
  asio::io_context io;
  tcp::socket socket(io);
  socket.open(tcp::v4());
  // Binding must come after open and before connect, or the system would choose the source address
  // itself. Port 0 lets it pick a free port.
  socket.bind(tcp::endpoint(asio::ip::make_address(sent.from), 0));
  const auto root = service.plainRoot();
  // The last colon is the one before the port; the first belongs to "http:".
  const auto port = static_cast<std::uint16_t>(std::stoi(root.substr(root.rfind(':') + 1)));
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request{http::string_to_verb(sent.method), sent.path, 11};
  request.set(http::field::host, "127.0.0.1");
  if (!sent.contentType.empty()) request.set(http::field::content_type, sent.contentType);
  request.body() = sent.body;
  // Sets Content-Length from the body, so the body must be in place first.
  request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return {static_cast<int>(response.result_int()), std::string(response[http::field::content_type]), response.body()};
}

}  // namespace zvk::standins::testing
