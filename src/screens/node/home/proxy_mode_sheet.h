// The proxy-mode sheet that drops from under the node list's app bar: smart,
// global and manual (local port only), the stored one marked, with the
// custom-rule and TUN hints; a pick goes through handleSettingsSetProxyMode.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/nav/route_navigator.h"
#include "ui/page/action.h"

namespace zvk::screens::node {

struct ProxyModeEntry {
  int mode = 1;
  std::string nameTag;
  std::string imagePath;  // the mode's picture
  std::string icon;       // drawn while the picture is missing
  std::string description;
};
// The modes offered, in order (1, 3, 4), the manual one naming the local port.
std::vector<ProxyModeEntry> proxyModeTable(int socks5Port);

// "检测到" N "条自定义规则，将优先匹配流量" for a selected global mode with
// enabled rules; "手动代理时，TUN增强模式不会生效" for a selected manual mode
// while TUN is on; else empty.
std::string proxyModeHint(int mode, bool selected, bool customRulesEnabled, int ruleCount, bool tunActive);

// What one opening of the sheet shows.
struct ProxyModeSheetState {
  std::vector<ProxyModeEntry> table;
  int selected = 1;
  int ruleCount = 0;
  bool customRulesEnabled = true;
  bool tunActive = false;
};

// What the services say when the sheet opens and after a pick.
struct ProxyModeFacts {
  int ruleCount = 0;
  bool customRulesEnabled = true;
  bool tunActive = false;
};

namespace ProxyModeSheetAction {
// A row's tap: the mark moves at once, the mode is applied 150 ms later.
inline constexpr ui::ActionType<int> pick{"ProxyModeSheetAction.pick"};
inline constexpr ui::ActionType<ProxyModeFacts> factsRead{"ProxyModeSheetAction.factsRead"};
// The close mark: the sheet leaves with its motion.
inline constexpr ui::ActionType<> close{"ProxyModeSheetAction.close"};
}  // namespace ProxyModeSheetAction

// Opens the sheet; `changed` runs after a pick that stored a new mode (also
// when the sheet was dismissed meanwhile).
void showProxyModeTopSheet(ui::RouteNavigator& nav, std::function<void()> changed);

}  // namespace zvk::screens::node
