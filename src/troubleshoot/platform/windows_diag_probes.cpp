// Stubs until the probe cores and the node and selector probes land here.
#include <stdexcept>

#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot {

namespace {
[[noreturn]] void notBuilt(const char* what) { throw std::logic_error(std::string(what) + " is not built yet"); }
}  // namespace

Task<WindowsNodeResult> WindowsDiagPlatform::nodes(DiagContextPtr) { notBuilt("nodes"); }
Task<WindowsSelectorResult> WindowsDiagPlatform::selector(DiagContextPtr) { notBuilt("selector"); }
Task<bool> WindowsDiagPlatform::runProbe(DiagContextPtr, Json, std::function<Task<void>(ProbeHandle)>, ProbeOptions) {
  notBuilt("runProbe");
}
Json WindowsDiagPlatform::outbounds(const Json&, const std::string&) const { notBuilt("outbounds"); }
std::vector<Json> WindowsDiagPlatform::alternatives(const Json&) const { notBuilt("alternatives"); }
Task<NodeTcpResult> WindowsDiagPlatform::nodeTcp(DiagContextPtr, const Json&, bool, std::optional<asio::ip::address>) {
  notBuilt("nodeTcp");
}
Task<std::optional<bool>> WindowsDiagPlatform::nodeHandshake(DiagContextPtr, const ProbeHandle&, std::string) {
  notBuilt("nodeHandshake");
}
std::vector<std::pair<std::string, std::string>> WindowsDiagPlatform::expectedSelectors(const Json&,
                                                                                        const Json&) const {
  notBuilt("expectedSelectors");
}

}  // namespace zvk::troubleshoot
