// What a started program inherits: its standard streams and nothing else.
#pragma once

#include <cstdint>

namespace zvk::core {

// In a forked child before exec (POSIX): closes every descriptor above the
// standard streams (one opened without close-on-exec by any thread, a library
// or Asio would otherwise live on in the program). Async-signal-safe.
void closeDescriptorsAboveStandardStreams() noexcept;

// Keeps a descriptor or handle out of started programs: Asio opens and
// accepts sockets inheritable.
void closeOnExec(std::intptr_t handle) noexcept;

template <class Socket>
void closeOnExec(Socket& socket) noexcept {
  if (socket.is_open()) closeOnExec(static_cast<std::intptr_t>(socket.native_handle()));
}

}  // namespace zvk::core
