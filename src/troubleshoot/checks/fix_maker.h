// The one-click fixes the checks offer: one maker per check list, shared by
// every check, turning a platform fix and its settings into a DiagFix.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "troubleshoot/diag_types.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot::checks {

// What `apply` hands the platform, and whether it is bound: a bound fix does
// nothing once the connection session or the selected node changed since the
// check offered it, since the finding may describe another connection by then.
struct FixTarget {
  bool bound = false;
  std::optional<std::int64_t> cleanupTicket;
  std::optional<std::int64_t> replacement;
};

class FixMaker {
 public:
  explicit FixMaker(std::shared_ptr<WindowsDiagPlatform> platform) : platform_(std::move(platform)) {}

  // `shown` holds the title and the settings the screen reads; the maker fills
  // the action and `apply`. The named makers below carry each fix's own settings.
  std::shared_ptr<const DiagFix> make(WindowsFix fix, DiagFix shown, FixTarget target) const;

  std::shared_ptr<const DiagFix> time() const;
  std::shared_ptr<const DiagFix> reinstall() const;
  std::shared_ptr<const DiagFix> resetNetwork(std::string title = "一键修复电脑网络组件") const;
  std::shared_ptr<const DiagFix> port() const;
  std::shared_ptr<const DiagFix> proxy() const;
  std::shared_ptr<const DiagFix> smartMode(bool bound) const;
  std::shared_ptr<const DiagFix> reconnect() const;
  std::shared_ptr<const DiagFix> residualCore(std::int64_t ticket) const;
  std::shared_ptr<const DiagFix> restart() const;
  std::shared_ptr<const DiagFix> node(std::int64_t replacement) const;

 private:
  std::shared_ptr<WindowsDiagPlatform> platform_;
};

}  // namespace zvk::troubleshoot::checks
