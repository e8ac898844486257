// Stubs until the fixes and the reconnect land here.
#include <stdexcept>

#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot {

namespace {
[[noreturn]] void notBuilt(const char* what) { throw std::logic_error(std::string(what) + " is not built yet"); }
}  // namespace

Task<std::optional<DiagChange>> WindowsDiagPlatform::fix(WindowsFix, std::optional<std::int64_t>,
                                                         std::optional<std::int64_t>) {
  notBuilt("fix");
}
Task<bool> WindowsDiagPlatform::reconnect(bool) { notBuilt("reconnect"); }
Task<void> WindowsDiagPlatform::select(Json) { notBuilt("select"); }
Task<void> WindowsDiagPlatform::saveMode(bool, int) { notBuilt("saveMode"); }

}  // namespace zvk::troubleshoot
