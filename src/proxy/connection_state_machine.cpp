#include "proxy/connection_state_machine.h"

namespace zvk::proxy {

std::string_view proxyConnectionStateName(ProxyConnectionState state) {
  switch (state) {
    case ProxyConnectionState::disconnected: return "disconnected";
    case ProxyConnectionState::connecting: return "connecting";
    case ProxyConnectionState::connected: return "connected";
    case ProxyConnectionState::disconnecting: return "disconnecting";
    case ProxyConnectionState::reconnecting: return "reconnecting";
    case ProxyConnectionState::backgroundReload: return "backgroundReload";
  }
  return "disconnected";
}

}  // namespace zvk::proxy
