// Windows starts no program by fork: a child inherits only the handles its
// creator lists (see tool_process.cpp), so there is nothing to close in it.
#include "core/process/child_descriptors.h"

#include <winsock2.h>
#include <windows.h>

namespace zvk::core {

void closeDescriptorsAboveStandardStreams() noexcept {}

void closeOnExec(std::intptr_t handle) noexcept {
  // Sockets are handles too; a program started with bInheritHandles and no
  // handle list (a library's, say) would otherwise take Asio's along.
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace zvk::core
