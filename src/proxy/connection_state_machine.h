// The single owner of the proxy connection's state: every start, stop, reload
// and switch moves it through transition() or forceTransition(); everyone else
// only reads it. It also supplies the generation token (the transition counter),
// the safety time-out of a stuck transition, the wait for the next change, the
// outage observation, and the repaint of the screens and the tray.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appdata/connection_state.h"
#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/util/json.h"

namespace zvk::proxy {

using ProxyConnectionState = appdata::ProxyConnectionState;
using appdata::proxyConnectionStateName;
using appdata::proxyConnectionStateText;

// What the state machine tells the screens. The shell installs the real one;
// without it nothing is shown.
class ConnectionUiSink {
 public:
  virtual ~ConnectionUiSink() = default;
  // The home scaffold has registered its page context.
  virtual bool scaffoldMounted() = 0;
  // ScaffoldAction.switchingProxy to the home scaffold.
  virtual void switchingProxy(bool switching) = 0;
  // NodeAction.updateMainUI to the node list through the scaffold's context.
  virtual void updateNodeMainUi() = 0;
  // DesktopTrayMenu.updateTrayMenu.
  virtual void updateTrayMenu() = 0;
  // Every change of the state or the route, mounted scaffold or not.
  virtual void connectionChanged() {}
  // The developer tools' prompts over the home scaffold; false when none was shown.
  virtual bool showBatteryOptPrompt() { return false; }
  virtual bool showHealthDropPrompt() { return false; }
};

struct ConnectionStateSeams {
  // The loop the timers and the on-connect report run on.
  asio::any_io_executor executor;
  // Null: no screen.
  std::shared_ptr<ConnectionUiSink> ui;
  // Sends {"node_id": id} to "/user/node/on-connect" without waiting; null:
  // through the API request entry.
  std::function<void(const Json& params)> reportConnected;
};

class ConnectionStateMachine {
 public:
  using State = ProxyConnectionState;

  static constexpr core::Clock::Ms kTransitionTimeout{30'000};
  static constexpr core::Clock::Ms kWaitForStateLimit{3'000};
  static constexpr core::Clock::Ms kOutageDelay{15'000};

  // Start-up binds the loop and the screen side before the first transition.
  static void install(ConnectionStateSeams seams);
  // The installed screen side; null without one.
  static std::shared_ptr<ConnectionUiSink> ui();

  static State current();
  // Raised by every accepted or forced transition and every route change.
  static std::uint64_t transitionCounter();

  // True when already in the target or the table allows the change.
  static bool transition(State target, std::string_view reason);
  // Sets the state without the table.
  static void forceTransition(State target, std::string_view reason);
  // Re-arms the safety time-out, only while transitioning.
  static void extendTransitionTimeout(core::Clock::Ms duration);
  // Whether the state is in the set after at most one change or 3 s.
  static Task<bool> waitForState(std::vector<State> states);
  // A traffic check of the running connection; nullopt is no verdict.
  static void observeTraffic(std::optional<bool> ok);
  // The main route now uses another node (or only re-routed) without a state change.
  static void routeChanged(bool nodeChanged = true, std::optional<std::int64_t> nodeId = std::nullopt);

  static bool isTransitioning();
  static bool showSwitching();
  static bool showConnected();
  static bool silent();
  static bool isReloading();
  static bool isConnected();
  // Connected during a silent reload: the screens never show one.
  static State displayState();

  // The exit node a self-heal step moved the main route to, if any.
  static std::optional<std::int64_t> routeNodeId();
  // An outage timer runs (the route watch reads this).
  static bool outageObserving();
  // The outage timer fired: an outage is shown.
  static bool outageShown();
  // The node map in use: the route node from the node list, else the selected
  // node; nullopt when that is not a map.
  static std::optional<Json> activeNode();

  static bool isValidTransition(State from, State to);

  // Back to disconnected with no timers, counter 0 and no seams (tests).
  static void resetForTests();
};

}  // namespace zvk::proxy
