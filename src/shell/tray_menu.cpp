#include "shell/tray_menu.h"

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "runner/plugins.h"
#include "shell/global.h"
#include "shell/node_labels.h"
#include "shell/tools.h"
#include "shell/window_utils.h"

namespace zvk::shell {

namespace {

using State = proxy::ProxyConnectionState;

core::Logger& log() { return core::Logger::get("/common/desktop/tray_menu"); }
core::Logger& mainLog() { return core::Logger::get("/main"); }

struct TrayStatics {
  TrayMenuSeams seams;
  std::vector<TrayMenuItem> menu;
  bool rebuilt = false;
  // Ids are never reused within a run: a click on a replaced menu finds nothing.
  std::int64_t nextId = 1;
};

TrayStatics& statics() {
  static TrayStatics s;
  return s;
}

bool showsConnected(State s) { return s == State::connected || s == State::backgroundReload; }

TrayMenuItem item(std::string key, std::string label, bool disabled = false) {
  return {.key = std::move(key), .label = std::move(label), .disabled = disabled};
}
TrayMenuItem checkbox(std::string key, std::string label, bool checked) {
  return {.key = std::move(key), .type = "checkbox", .label = std::move(label), .checked = checked};
}
TrayMenuItem separator() { return {.type = "separator", .disabled = true}; }

std::string textOr(const Json& map, const char* key, const std::string& fallback) {
  if (!map.is_object()) return fallback;
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return fallback;
  if (it->is_string()) return it->get<std::string>().empty() ? fallback : it->get<std::string>();
  return it->dump();
}

// Mode 2 and unknown values check none of the three items.
std::int64_t modeNumber(const Json& mode) {
  if (mode.is_number_integer()) return mode.get<std::int64_t>();
  if (mode.is_number()) return static_cast<std::int64_t>(mode.get<double>());
  return 0;
}

bool hasNodeId(const Json& node) {
  if (!node.is_object()) return false;
  auto it = node.find("node_id");
  if (it == node.end()) return false;
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return !it->get<std::string>().empty() && it->get<std::string>() != "0";
  return false;
}

std::vector<TrayMenuItem> withIds(std::vector<TrayMenuItem> items) {
  for (auto& i : items) i.id = statics().nextId++;
  return items;
}

Task<void> setMenu(std::vector<TrayMenuItem> items) {
  Json list = Json::array();
  for (const auto& i : items) list.push_back(i.toJson());
  statics().menu = std::move(items);
  runner::TrayPlugin tray;
  const bool set = co_await tray.setContextMenu(std::move(list));
  if (!set) throw std::runtime_error("托盘插件未应答");
}

TrayMenuInputs liveInputs() {
  auto& s = statics().seams;
  TrayMenuInputs in;
  in.state = s.state ? s.state() : State::disconnected;
  if (s.activeNode) {
    if (auto node = s.activeNode()) in.node = *node;
  }
  const auto& local = Global::localData;
  if (local.is_object()) {
    in.mode = local.value("selectedProxyMode", Json());
    if (auto user = local.find("user"); user != local.end() && user->is_object()) in.user = *user;
  }
  in.unreadCount = s.unreadCount ? s.unreadCount().value_or(0) : 0;
  const auto serverTime = textOr(Global::imageTextData, "server_time", "");
  in.syncTime = Tools::formatServerTimeDisplay(serverTime, "加载中");
  return in;
}

void spawn(Task<void> task) {
  auto& s = statics().seams;
  if (s.spawn) s.spawn(std::move(task));
}

Task<void> showWindow() {
  auto& s = statics().seams;
  if (s.showWindow) {
    co_await s.showWindow();
  } else {
    co_await WindowUtils::showWindowOnTop();
  }
}

Task<void> rebuildNow();

Task<void> rebuildLater() {
  const bool ranOut = co_await core::Clock::current().sleep(DesktopTrayMenu::kRebuildDelay);
  if (ranOut) co_await rebuildNow();
}

Task<void> rebuildNow() {
  try {
    co_await DesktopTrayMenu::updateTrayMenu();
  } catch (const std::exception& e) {
    log().log(std::string("updateTrayMenu failed: ") + e.what());
  }
}

Task<void> rebuildAndPopUp() {
  if (statics().rebuilt) spawn(rebuildNow());
  runner::TrayPlugin tray;
  co_await tray.popUpContextMenu();
}

Task<void> exitApplication() {
  auto& s = statics().seams;
  if (s.disconnect) co_await s.disconnect();
  co_await core::Clock::current().sleep(DesktopTrayMenu::kExitDelay);
  if (s.endApplication) s.endApplication();
}

Task<void> clickById(std::int64_t id) { co_await DesktopTrayMenu::handleClickById(id); }

}  // namespace

Json TrayMenuItem::toJson() const {
  Json j = {{"id", id}, {"type", type}, {"disabled", disabled}};
  if (type != "separator") {
    j["key"] = key;
    j["label"] = label;
  }
  if (type == "checkbox") j["checked"] = checked;
  return j;
}

void DesktopTrayMenu::install(TrayMenuSeams seams) { statics().seams = std::move(seams); }

std::vector<TrayMenuItem> DesktopTrayMenu::initialMenu() {
  return {item("loading", "初始化中", true), item("show_window", "显示主界面"), separator(),
          item("reset_data", "异常修复"), item("exit_app", "退出")};
}

std::vector<TrayMenuItem> DesktopTrayMenu::fullMenu(const TrayMenuInputs& in) {
  const bool connected = showsConnected(in.state);
  const auto mode = modeNumber(in.mode);
  std::vector<TrayMenuItem> m{
      item("connect_status", std::string("泽卡罗：") + (connected ? "已连接" : "已断开"), true),
      item("toggle_proxy", connected ? "断开连接" : "点击连接", !connected && !hasNodeId(in.node)),
      separator(),
      item("current_node", "节点：" + textOr(in.node, "name", "未选择"), true),
      checkbox("switch_mode_1", ProxyMode::parseName(1) + "(推荐)", mode == 1),
      checkbox("switch_mode_3", ProxyMode::parseName(3), mode == 3),
      checkbox("switch_mode_4", ProxyMode::parseName(4), mode == 4),
      separator(),
      item("account_email", "邮箱：" + textOr(in.user, "email", "加载中")),
      item("account_flow", textOr(in.user, "flow_cycle_info_text", "流量信息：加载中")),
      item("account_vip_time", textOr(in.user, "vip_time_text", "套餐信息：加载中")),
  };
  if (in.unreadCount > 0) m.push_back(item("account_message", "未读消息：" + std::to_string(in.unreadCount) + "条"));
  m.push_back(item("sync_time", "同步时间：" + in.syncTime, true));
  m.push_back(separator());
  m.push_back(item("show_window", "显示主界面"));
  m.push_back(item("exit_app", "退出"));
  return m;
}

const std::vector<TrayMenuItem>& DesktopTrayMenu::currentMenu() { return statics().menu; }
bool DesktopTrayMenu::rebuilt() { return statics().rebuilt; }

Task<void> DesktopTrayMenu::initTrayMenu() {
  log().log("initTrayMenu..");
  runner::TrayPlugin tray;
  const bool iconSet = co_await tray.setIcon(kIconAsset);
  if (!iconSet) throw std::runtime_error("托盘图标设置失败");
  co_await setMenu(withIds(initialMenu()));
  log().log("TrayMenu inited.");
}

Task<void> DesktopTrayMenu::updateTrayMenu() {
  auto& s = statics();
  if (!s.seams.unreadCount || !s.seams.unreadCount()) co_return;
  s.rebuilt = true;
  log().log("updateTrayMenu..");
  co_await setMenu(withIds(fullMenu(liveInputs())));
  log().log("TrayMenu updated.");
}

Task<bool> DesktopTrayMenu::handleClickById(std::int64_t id) {
  for (const auto& i : statics().menu) {
    if (i.id == id) {
      auto picked = i;
      co_await handleTrayMenuItemClick(std::move(picked));
      co_return true;
    }
  }
  log().log("忽略已过期的菜单项: " + std::to_string(id));
  co_return false;
}

Task<void> DesktopTrayMenu::handleTrayMenuItemClick(TrayMenuItem clicked) {
  auto& s = statics().seams;
  spawn(rebuildLater());
  log().log("click: " + clicked.toJson().dump());
  const auto& key = clicked.key;
  if (clicked.disabled) co_return;
  if (key == "toggle_proxy") {
    const auto state = s.state ? s.state() : State::disconnected;
    if (s.isTransitioning && s.isTransitioning() && state != State::backgroundReload) {
      log().log("toggle_proxy: 跳过，正在切换中");
      co_return;
    }
    if (showsConnected(state)) {
      if (s.disconnect) spawn(s.disconnect());
    } else if (s.connect) {
      spawn(s.connect());
    }
  } else if (key == "switch_mode_1" || key == "switch_mode_3" || key == "switch_mode_4") {
    if (s.setProxyMode) co_await s.setProxyMode(key.back() - '0');
  } else if (key == "account_email" || key == "account_flow" || key == "account_vip_time") {
    co_await showWindow();
    if (s.scaffoldMounted && s.scaffoldMounted() && s.openUserTab) s.openUserTab();
  } else if (key == "account_message") {
    co_await showWindow();
    if (s.scaffoldMounted && s.scaffoldMounted() && s.openMessages) s.openMessages();
  } else if (key == "show_window") {
    co_await showWindow();
  } else if (key == "reset_data") {
    if (!s.clearStore || !s.clearStore()) co_return;
    co_await showWindow();
    if (s.showNotice) s.showNotice(kRepairNotice);
  } else if (key == "exit_app") {
    co_await exitApplication();
  }
}

void DesktopTrayMenu::handleTrayEvent(const Json& event) {
  const auto name = event.is_object() ? event.value("event", std::string()) : std::string();
  if (name == "mouseDown") {
    mainLog().log("onTrayIconMouseDown");
    spawn(showWindow());
  } else if (name == "rightMouseDown") {
    mainLog().log("onTrayIconRightMouseDown");
    spawn(rebuildAndPopUp());
  } else if (name == "mouseUp") {
    mainLog().log("onTrayIconMouseUp");
  } else if (name == "rightMouseUp") {
    mainLog().log("onTrayIconRightMouseUp");
  } else if (name == "menuItemClick") {
    mainLog().log("onTrayMenuItemClick");
    const auto id = event.value("id", Json());
    if (id.is_number_integer()) {
      spawn(clickById(id.get<std::int64_t>()));
    } else {
      log().log("忽略无效的菜单点击");
    }
  }
}

void DesktopTrayMenu::resetForTests() { statics() = TrayStatics{}; }

}  // namespace zvk::shell
