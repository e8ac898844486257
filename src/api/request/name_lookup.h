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
  // Throws boost::system::system_error when the name does not resolve, and
  // with operation_aborted once `stop` fires.
  using Function = std::function<Task<Endpoints>(std::string host, std::uint16_t port, core::CancelToken stop)>;

  // The resolver of the loop (c-ares): "localhost" and its subdomains, the
  // hosts file, then the name servers of resolv.conf or of useServers. Its
  // sockets and timers live on the calling coroutine's executor, so a stop
  // ends the lookup at once and frees all it held.
  static Task<Endpoints> system(std::string host, std::uint16_t port, core::CancelToken stop = {});

  // The name servers the system lookup asks ("127.0.0.1:5300,[::1]:53"), in
  // place of resolv.conf's; empty restores those. ZVK_NAME_SERVERS sets them
  // for a process (a test's silent server, a run's stand-in).
  static void useServers(std::string servers);
  static std::string servers();

  // The lookup every client uses: the system's, unless a test or the developer
  // tool put another in place (an empty function restores the system's).
  static Function current();
  static void use(Function lookup);

  // The lookup's answer, or nothing once a stop token fires first. The stop
  // reaches the lookup; one that does not heed it is left to finish on its
  // own and its late answer is dropped.
  static Task<std::optional<Endpoints>> until(Function lookup, std::string host, std::uint16_t port,
                                              std::vector<core::CancelToken> stops);
};

}  // namespace zvk::api
