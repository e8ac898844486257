// The proxy connection's states, as every layer names them.
#pragma once

#include <string>
#include <string_view>

namespace zvk::appdata {

// The order is the index the screens select on.
enum class ProxyConnectionState { disconnected, connecting, connected, disconnecting, reconnecting, backgroundReload };

// "disconnected", "backgroundReload", ...
std::string_view proxyConnectionStateName(ProxyConnectionState state);
// "ProxyConnectionState.connected": the form log lines print.
std::string proxyConnectionStateText(ProxyConnectionState state);

}  // namespace zvk::appdata
