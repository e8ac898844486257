/*
 * Turns a connection state into its bare name or the prefixed log form, which is built from that
 * name.
 */
#include "appdata/connection_state.h"

namespace zvk::appdata {

std::string_view proxyConnectionStateName(ProxyConnectionState state) {
  using State = ProxyConnectionState;
  switch (state) {
    case State::disconnected: return "disconnected";
    case State::connecting: return "connecting";
    case State::connected: return "connected";
    case State::disconnecting: return "disconnecting";
    case State::reconnecting: return "reconnecting";
    case State::backgroundReload: return "backgroundReload";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "disconnected";
}

std::string proxyConnectionStateText(ProxyConnectionState state) {
  return "ProxyConnectionState." + std::string(proxyConnectionStateName(state));
}

}  // namespace zvk::appdata
