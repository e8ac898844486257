// The home screen ("/home/scaffold"): the node list and the user page as two
// tabs, the bottom bar and the round connect button. Its context is published
// as the scaffold context, through which the proxy service, the tray and other
// screens reach it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proxy/connection_state_machine.h"
#include "shell/home/scaffold_actions.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/page/page.h"

namespace zvk::shell {

inline constexpr ui::Color kButtonOrange = brand::accent;
inline constexpr ui::Color kButtonGreen = brand::success;

struct ScaffoldState {
  int repaint = 0;
  std::string buttonText = "点击连接";
  ui::Color buttonColor = kButtonOrange;
  bool isSwitchingProxy = false;
  std::vector<ui::PagePtr> tabs;
  int selectedTab = 0;
  ui::Color tabColor = brand::muted;
  ui::Color tabSelectedColor = brand::accentText;
};

class HomeScaffoldPage {
 public:
  static std::shared_ptr<const ui::PageDef<ScaffoldState>> def();
  static ui::PagePtr make(const Json& params);
  // The view, apart so it reads as one piece.
  static ui::Element view(const ScaffoldState& s, const ui::Context<ScaffoldState>& ctx);
};

// The scaffold page's context while the page exists; set, it is also
// Global::scaffoldContext for the global data and the account checks.
class HomeScaffold {
 public:
  static std::optional<ui::Context<ScaffoldState>> get();
  static void set(const ui::Context<ScaffoldState>& ctx);
  // Forgets it only when it is still this page's.
  static void clearIf(const ui::MountedPage* page);
  // Dispatches to the scaffold; nothing without it.
  static bool dispatch(const ui::Action& action);
  // A broadcast to every page through the scaffold's runtime; nothing without it.
  static bool broadcast(const ui::Action& action);
};

// What the connection state machine shows on screen: the scaffold's busy look,
// the node list's repaint and the tray menu.
class ScaffoldUiSink final : public proxy::ConnectionUiSink {
 public:
  bool scaffoldMounted() override;
  void switchingProxy(bool switching) override;
  void updateNodeMainUi() override;
  void updateTrayMenu() override;
  void connectionChanged() override;
  bool showBatteryOptPrompt() override;
  bool showHealthDropPrompt() override;
};

}  // namespace zvk::shell
