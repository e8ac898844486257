#include "core/process/child_descriptors.h"

#include <windows.h>

namespace zvk::core {

void closeOnExec(std::intptr_t handle) noexcept {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace zvk::core
