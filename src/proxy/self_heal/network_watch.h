// Follows the machine's connectivity while connected: in TUN mode a change
// opens a short network-fault window and hot-reloads the core ("network_restore")
// 4 s after the network settles, since the core stays bound to the network it
// started on. Started and stopped with self-heal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "api/identity/client_identity.h"
#include "core/async/async.h"

namespace zvk::proxy {

// Where connectivity changes come from (the runner's connectivity events on
// Windows; tests feed them by hand).
struct ConnectivitySource {
  using Listener = std::function<void(api::Connectivity)>;
  // Calls the listener with every primary kind seen, until the returned handle goes.
  std::function<std::shared_ptr<void>(Listener)> subscribe;
  std::function<Task<api::Connectivity>()> current;
};

class NetworkWatch {
 public:
  static constexpr std::int64_t kStartupGuardMs = 20'000;
  static constexpr std::int64_t kFaultWindowMs = 15'000;
  static constexpr std::int64_t kDebounceMs = 4'000;
  static constexpr std::int64_t kAfterReloadMs = 2'000;

  static void install(asio::any_io_executor executor, ConnectivitySource source);
  static void uninstall();

  static void start();
  static void stop();
  static void onConnectivityChanged(api::Connectivity kind);
  // The last kind seen; nothing until known.
  static std::optional<api::Connectivity> lastConnectivity();
  static bool running();
};

}  // namespace zvk::proxy
