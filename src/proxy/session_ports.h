// The two local ports of a proxy core session on 127.0.0.1: the mixed
// (HTTP and SOCKS) inbound and the local controller. Chosen at the first
// start, kept from start to start, cleared by a stop or a port rotation,
// re-picked after a port conflict and recovered from a core that already runs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::proxy {

// What the recovery from a running core asks of the native start.
struct RunningCoreSources {
  // The core runs in TUN mode.
  std::function<bool()> tunModeActive;
  // Takes the ports from the TUN lease; true when it did.
  std::function<Task<bool>(std::function<bool()> stillCurrent)> restoreTunLease;
  // The core configuration file in use, nullopt when none exists.
  std::function<Task<std::optional<std::filesystem::path>>()> locateConfigFile;
};

class SessionPorts {
 public:
  static constexpr int kDefaultMixedPort = 10793;
  static constexpr int kFallbackControllerPort = 19190;

  // The free-port pick (tests replace it); null restores the system's.
  using Picker = std::function<Task<int>(int fallback)>;
  static void setPicker(Picker picker);

  // 0 = not chosen.
  static int mixedPort();
  static int controllerPort();
  // Forced re-picks after port conflicts since the ports were chosen afresh, and their limit.
  static constexpr int kPortConflictRePicks = 3;
  static int portConflictRetries();
  static void setPortConflictRetries(int count);
  // The core's real ports (TUN lease, troubleshooter fix); 0 leaves one as it is.
  static void adopt(int mixed, int controller);
  // A stop or a port rotation.
  static void clear();

  // Reuses both ports when chosen; else the custom (or default) mixed port,
  // a free one instead when it is the port that timed out before, and a free
  // controller port other than the mixed one.
  static Task<void> initSessionPortsForPsoxDesktop();
  // A port the system gave for 127.0.0.1 at this moment, else the fallback.
  static Task<int> pickFreePort(int fallback);
  // Two fresh free ports after a port conflict.
  static Task<void> forceRandomSessionPorts();
  // The ports of a core that already runs: the TUN lease, else its
  // configuration file. Changes nothing once stillCurrent fails or the file is
  // missing or unreadable.
  static Task<void> restoreSessionPortsFromConfig(std::function<bool()> stillCurrent, const RunningCoreSources& sources);

  // "nodeCustomMixedPort" within 1..65535, else 0.
  static int getCustomMixedPort();
  // The session's mixed port, else the custom one, else 10793.
  static int currentSocks5Port();
  // The running configuration's "mixed-in" listen port, else currentSocks5Port().
  static int getActiveMixedPort(const Json& runningConfig);
  // The port lies in a range Windows reserved ("netsh" excluded port ranges);
  // false when the port is not positive or netsh cannot be asked. Never throws.
  static Task<bool> isPortInWindowsExcludedRange(int port);

  // Not chosen, no retries, the system's picker (tests).
  static void resetForTests();
};

}  // namespace zvk::proxy
