// The single owner of the proxy connection's current state.
#pragma once

#include <string_view>

namespace zvk::proxy {

enum class ProxyConnectionState { disconnected, connecting, connected, disconnecting, reconnecting, backgroundReload };

// "disconnected", "backgroundReload", ...
std::string_view proxyConnectionStateName(ProxyConnectionState state);

class ConnectionStateMachine {
 public:
  static ProxyConnectionState current() { return current_; }
  // Moves to the state; the proxy service is the only writer.
  static void set(ProxyConnectionState state) { current_ = state; }

 private:
  static inline ProxyConnectionState current_ = ProxyConnectionState::disconnected;
};

}  // namespace zvk::proxy
