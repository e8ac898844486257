#include "api/request/name_lookup.h"

#include <ares.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "api/request/socket_watch.h"
#include "core/net/ip_text.h"
#include "core/net/loopback_rule.h"
#include "core/async/spawn.h"
#include "core/process/child_descriptors.h"

namespace zvk::api {

namespace {

using boost::system::error_code;

NameLookup::Function& replacement() {
  static NameLookup::Function lookup;
  return lookup;
}

struct ServerChoice {
  std::mutex mutex;
  std::optional<std::string> chosen;
};

ServerChoice& serverChoice() {
  static ServerChoice choice;
  return choice;
}

void initLibrary() {
  static const int status = ares_library_init(ARES_LIB_INIT_ALL);
  if (status != ARES_SUCCESS) throw boost::system::system_error(asio::error::no_memory, "c-ares");
}

// Every server is on loopback (a stand-in, a test's): "127.0.0.1:5300,[::1]:53".
bool serversOnLoopback(const std::string& servers) {
  if (servers.empty()) return false;
  std::size_t start = 0;
  while (start <= servers.size()) {
    const auto comma = servers.find(',', start);
    std::string server = servers.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!server.empty() && server.front() == '[') {
      server = server.substr(1, server.find(']') - 1);
    } else if (server.find(':') == server.rfind(':') && server.find(':') != std::string::npos) {
      server = server.substr(0, server.find(':'));
    }
    error_code ec;
    const auto address = asio::ip::make_address(server, ec);
    if (ec || !core::LoopbackRule::isLoopback(address)) return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

error_code lookupError(int status) {
  switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME: return asio::error::host_not_found;
    case ARES_ECANCELLED:
    case ARES_EDESTRUCTION: return asio::error::operation_aborted;
    case ARES_ENOMEM: return asio::error::no_memory;
    default: return asio::error::host_not_found_try_again;  // no server answered, or none usefully
  }
}

// One lookup on its own channel. c-ares tells which sockets it wants watched
// (the socket state callback) and when it next needs a turn (ares_timeout);
// both are served on the executor. Its retry timer runs on the steady clock,
// since c-ares measures its retries by that clock itself; the caller's
// deadline, on the process clock, ends the whole lookup through the stop.
class AresQuery : public std::enable_shared_from_this<AresQuery> {
 public:
  explicit AresQuery(asio::any_io_executor executor)
      : executor_(executor), retry_(executor), wake_(executor, asio::steady_timer::time_point::max()) {}
  ~AresQuery() { destroy(); }
  AresQuery(const AresQuery&) = delete;
  AresQuery& operator=(const AresQuery&) = delete;

  Task<NameLookup::Endpoints> run(std::string host, std::uint16_t port, core::CancelToken stop) {
    auto self = shared_from_this();
    port_ = port;
    open(host);
    auto registration = stop.onCancel([weak = weak_from_this()] {
      if (auto query = weak.lock()) query->destroy();
    });
    if (!done_) {
      ares_addrinfo_hints hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      ares_getaddrinfo(channel_, host.c_str(), nullptr, &hints, &AresQuery::onDone, this);
      afterTurn();
    }
    if (!done_) co_await wake_.async_wait(useTask);
    registration.reset();
    destroy();
    if (status_ != ARES_SUCCESS) throw boost::system::system_error(lookupError(status_));
    co_return std::move(endpoints_);
  }

 private:
  struct Watch {
    explicit Watch(asio::any_io_executor executor, ares_socket_t fd) : socket(executor, static_cast<std::intptr_t>(fd)) {}
    SocketWatch socket;
    std::uint64_t serial = 0;
    bool wantRead = false, wantWrite = false, reading = false, writing = false;
  };

  void open(const std::string& host) {
    initLibrary();
    ares_options options{};
    int mask = ARES_OPT_SOCK_STATE_CB;
    options.sock_state_cb = &AresQuery::onSocketState;
    options.sock_state_cb_data = this;
    const auto servers = NameLookup::servers();
    int status = ares_init_options(&channel_, &options, mask);
    if (status == ARES_SUCCESS && !servers.empty()) status = ares_set_servers_ports_csv(channel_, servers.c_str());
    if (status != ARES_SUCCESS) {
      destroy();
      throw boost::system::system_error(lookupError(status), "name lookup set-up");
    }
    ares_set_socket_configure_callback(
        channel_, [](ares_socket_t fd, int, void*) {
          core::closeOnExec(static_cast<std::intptr_t>(fd));
          return 0;
        }, nullptr);
    if (core::LoopbackRule::staysLocal(host)) {
      // Loopback by definition, whatever the hosts file says (or lacks).
      endpoints_ = {{asio::ip::address_v4::loopback(), port_}, {asio::ip::address_v6::loopback(), port_}};
      finish(ARES_SUCCESS);
    } else if (core::LoopbackRule::enforced() && !serversOnLoopback(servers)) {
      // Under the loopback rule only the hosts file answers, unless the servers are the run's own.
      hostsFileOnly(host);
    }
  }

  void hostsFileOnly(const std::string& host) {
    for (const int family : {AF_INET, AF_INET6}) {
      hostent* entry = nullptr;
      if (ares_gethostbyname_file(channel_, host.c_str(), family, &entry) != ARES_SUCCESS || !entry) continue;
      for (char** address = entry->h_addr_list; *address; ++address) {
        if (family == AF_INET) {
          in_addr in{};
          std::memcpy(&in, *address, sizeof in);
          endpoints_.emplace_back(asio::ip::address_v4(ntohl(in.s_addr)), port_);
        } else {
          asio::ip::address_v6::bytes_type bytes;
          std::memcpy(bytes.data(), *address, bytes.size());
          endpoints_.emplace_back(asio::ip::address_v6(bytes), port_);
        }
      }
      ares_free_hostent(entry);
    }
    if (endpoints_.empty()) {
      destroy();
      core::LoopbackRule::refuseLookup(host);
    }
    finish(ARES_SUCCESS);
  }

  void finish(int status) {
    status_ = status;
    done_ = true;
    wake_.cancel();
  }

  static void onDone(void* arg, int status, int, ares_addrinfo* result) {
    auto* self = static_cast<AresQuery*>(arg);
    if (result) {
      for (auto* node = result->nodes; node; node = node->ai_next) {
        if (node->ai_family == AF_INET) {
          const auto* in = reinterpret_cast<const sockaddr_in*>(node->ai_addr);
          self->endpoints_.emplace_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)), self->port_);
        } else if (node->ai_family == AF_INET6) {
          const auto* in6 = reinterpret_cast<const sockaddr_in6*>(node->ai_addr);
          asio::ip::address_v6::bytes_type bytes;
          std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, bytes.size());
          self->endpoints_.emplace_back(asio::ip::address_v6(bytes, in6->sin6_scope_id), self->port_);
        }
      }
      ares_freeaddrinfo(result);
    }
    if (status == ARES_SUCCESS && self->endpoints_.empty()) status = ARES_ENODATA;
    self->finish(status);
  }

  static void onSocketState(void* data, ares_socket_t fd, int readable, int writable) {
    auto* self = static_cast<AresQuery*>(data);
    auto found = self->watches_.find(fd);
    if (!readable && !writable) {
      // c-ares closes the socket next: hand it back first (pending waits end aborted).
      if (found != self->watches_.end()) self->watches_.erase(found);
      return;
    }
    if (found == self->watches_.end()) {
      auto watch = std::make_unique<Watch>(self->executor_, fd);
      watch->serial = ++self->serials_;
      found = self->watches_.emplace(fd, std::move(watch)).first;
    }
    found->second->wantRead = readable;
    found->second->wantWrite = writable;
  }

  // After every turn of c-ares: wait on what it now wants, and its next timeout.
  void afterTurn() {
    if (!channel_ || done_) return;
    for (auto& [fd, watch] : watches_) {
      if (watch->wantRead && !watch->reading) await(*watch, fd, true);
      if (watch->wantWrite && !watch->writing) await(*watch, fd, false);
    }
    timeval limit{};
    if (const timeval* next = ares_timeout(channel_, nullptr, &limit)) {
      retry_.expires_after(std::chrono::seconds(next->tv_sec) + std::chrono::microseconds(next->tv_usec));
      retry_.async_wait([weak = weak_from_this(), turn = ++turns_](const error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || self->turns_ != turn || !self->channel_) return;
        ares_process_fd(self->channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        self->afterTurn();
      });
    }
  }

  void await(Watch& watch, ares_socket_t fd, bool read) {
    (read ? watch.reading : watch.writing) = true;
    auto done = [weak = weak_from_this(), fd, serial = watch.serial, read](const error_code& ec) {
      auto self = weak.lock();
      if (!self || !self->channel_) return;
      const auto found = self->watches_.find(fd);
      if (found == self->watches_.end() || found->second->serial != serial) return;
      (read ? found->second->reading : found->second->writing) = false;
      if (ec) return;
      ares_process_fd(self->channel_, read ? fd : ARES_SOCKET_BAD, read ? ARES_SOCKET_BAD : fd);
      self->afterTurn();
    };
    if (read) {
      watch.socket.waitReadable(std::move(done));
    } else {
      watch.socket.waitWritable(std::move(done));
    }
  }

  // Ends the lookup: c-ares answers it with ARES_EDESTRUCTION and closes its sockets.
  void destroy() {
    if (!channel_) return;
    ares_channel channel = channel_;
    ares_destroy(channel);
    channel_ = nullptr;
    watches_.clear();
    retry_.cancel();
    if (!done_) finish(ARES_EDESTRUCTION);
  }

  asio::any_io_executor executor_;
  asio::steady_timer retry_;
  asio::steady_timer wake_;
  ares_channel channel_ = nullptr;
  std::map<ares_socket_t, std::unique_ptr<Watch>> watches_;
  std::uint64_t serials_ = 0, turns_ = 0;
  std::uint16_t port_ = 0;
  bool done_ = false;
  int status_ = ARES_EDESTRUCTION;
  NameLookup::Endpoints endpoints_;
};

struct Pending {
  explicit Pending(const asio::any_io_executor& executor) : wake(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer wake;
  bool done = false;
  NameLookup::Endpoints endpoints;
  std::exception_ptr error;
};

Task<void> runLookup(std::shared_ptr<Pending> pending, NameLookup::Function lookup, std::string host,
                     std::uint16_t port, core::CancelToken stop) {
  try {
    pending->endpoints = co_await lookup(std::move(host), port, std::move(stop));
  } catch (...) {
    pending->error = std::current_exception();
  }
  pending->done = true;
  pending->wake.cancel();
}

}  // namespace

Task<NameLookup::Endpoints> NameLookup::system(std::string host, std::uint16_t port, core::CancelToken stop) {
  if (stop.cancelled()) throw boost::system::system_error(asio::error::operation_aborted);
  error_code literal;
  const auto address = asio::ip::make_address(host, literal);
  if (!literal) co_return Endpoints{{address, port}};
  if (const auto shortForm = core::net::ipv4ShortForm(host)) co_return Endpoints{{asio::ip::address_v4(*shortForm), port}};
  auto query = std::make_shared<AresQuery>(co_await asio::this_coro::executor);
  co_return co_await query->run(std::move(host), port, std::move(stop));
}

void NameLookup::useServers(std::string servers) {
  std::lock_guard lock(serverChoice().mutex);
  serverChoice().chosen = std::move(servers);
}

std::string NameLookup::servers() {
  std::lock_guard lock(serverChoice().mutex);
  if (serverChoice().chosen) return *serverChoice().chosen;
  const char* fromEnvironment = std::getenv("ZVK_NAME_SERVERS");
  return fromEnvironment ? fromEnvironment : "";
}

NameLookup::Function NameLookup::current() {
  if (replacement()) return replacement();
  return [](std::string host, std::uint16_t port, core::CancelToken stop) {
    return system(std::move(host), port, std::move(stop));
  };
}

void NameLookup::use(Function lookup) { replacement() = std::move(lookup); }

Task<std::optional<NameLookup::Endpoints>> NameLookup::until(Function lookup, std::string host, std::uint16_t port,
                                                             std::vector<core::CancelToken> stops) {
  for (const auto& stop : stops) {
    if (stop.cancelled()) co_return std::nullopt;
  }
  auto executor = co_await asio::this_coro::executor;
  auto pending = std::make_shared<Pending>(executor);
  core::CancelToken stop;
  std::vector<core::CancelToken::Registration> registrations;
  for (const auto& each : stops) {
    registrations.push_back(each.onCancel([stop, weak = std::weak_ptr<Pending>(pending)] {
      stop.cancel();
      if (auto p = weak.lock()) p->wake.cancel();
    }));
  }
  // A lookup that answers at once has set done before the wait below begins.
  const auto name = host;
  core::spawnDetached(executor, runLookup(pending, std::move(lookup), std::move(host), port, stop));
  if (!pending->done) co_await pending->wake.async_wait(useTask);
  // A stopped lookup may have ended first, aborted: the stop is the answer.
  if (!pending->done || stop.cancelled()) co_return std::nullopt;
  if (pending->error) std::rethrow_exception(pending->error);
  core::LoopbackRule::checkDial(name, pending->endpoints);
  co_return std::move(pending->endpoints);
}

}  // namespace zvk::api
