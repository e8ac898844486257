// How the application's HTTP clients turn a host name into addresses, and the
// wait for it that a deadline can end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "core/async/async.h"
#include "core/async/cancel_token.h"

namespace zvk::api {

class NameLookup {
 public:
  using Endpoints = std::vector<asio::ip::tcp::endpoint>;
  // Throws boost::system::system_error when the name does not resolve.
  using Function = std::function<Task<Endpoints>(std::string host, std::uint16_t port)>;

  // The operating system's resolver.
  static Task<Endpoints> system(std::string host, std::uint16_t port);

  // The lookup every client uses: the system's, unless a test or the developer
  // tool put another in place (an empty function restores the system's).
  static Function current();
  static void use(Function lookup);

  // The lookup's answer, or nothing once a stop token fires first. The system
  // resolver cannot be interrupted mid-query, so the lookup runs on its own:
  // a deadline ends the wait at once and a late answer is dropped.
  static Task<std::optional<Endpoints>> until(Function lookup, std::string host, std::uint16_t port,
                                              std::vector<core::CancelToken> stops);
};

}  // namespace zvk::api
