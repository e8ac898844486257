#include "screens/node/settings/settings_page.h"

#include "appdata/app_data.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "screens/node/settings/settings_tile.h"
#include "shell/app_data_store.h"
#include "shell/home/scaffold_connection.h"

namespace zvk::screens::settings {

using namespace ui;
namespace A = SettingsAction;

namespace {

Json readSetting(Json (*read)(std::string_view), const std::string& key) {
  if (!core::Settings::initialized()) return Json();
  try {
    return read(key);
  } catch (const std::exception&) {
    return Json();
  }
}

// The state update of one of the seven switches (its effect logs it).
template <bool SettingsState::*Field>
SettingsState setSwitch(SettingsState s, bool value) {
  s.*Field = value;
  return s;
}

SettingsState withStored(SettingsState s, const Json& stored) {
  s.nodeLogEnabled = stored.value("nodeLogEnabled", false);
  s.customDns = stored.value("customDns", "");
  s.customMixedPort = stored.value("customMixedPort", std::int64_t{0});
  s.forcedApiUrl = stored.value("forcedApiUrl", "");
  return s;
}

}  // namespace

bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }
bool notFalse(const Json& value) { return !(value.is_boolean() && !value.get<bool>()); }

Json nodeSetting(const std::string& key) { return readSetting(&core::Settings::getNode, key); }
Json systemSetting(const std::string& key) { return readSetting(&core::Settings::getSystem, key); }

void storeNodeSetting(Runtime* runtime, std::string key, Json value) {
  if (!core::Settings::initialized() || !runtime) return;
  runtime->spawn(core::Settings::setNode(std::move(key), std::move(value)), "settings.store");
}

void storeSystemSetting(Runtime* runtime, std::string key, Json value) {
  if (!core::Settings::initialized() || !runtime) return;
  runtime->spawn(core::Settings::setSystem(std::move(key), std::move(value)), "settings.store");
}

bool coreRunsForSettings() {
  const auto state = proxy::ConnectionStateMachine::current();
  return state == proxy::ProxyConnectionState::connected || state == proxy::ProxyConnectionState::backgroundReload;
}

void restartIfRunning(Runtime* runtime) {
  if (!coreRunsForSettings() || !runtime) return;
  runtime->spawn(shell::ScaffoldConnection::get().restartProxy(), "settings.restartProxy");
}

SettingsState NodeSettingsPage::initState() {
  SettingsState s;
  s.socks5ProxyPort = proxy::SessionPorts::currentSocks5Port();
  const Json& local = appdata::AppData::localData;
  s.selectedProxyMode = local.is_object() ? local.value("selectedProxyMode", Json()) : Json();
  s.openOnStart = isTrue(systemSetting("systemOpenOnStart"));
  s.allowLanConnect = isTrue(nodeSetting("nodeAllowLanConnect"));
  s.autoConnectOnOpen = isTrue(nodeSetting("nodeAutoConnectOnOpen"));
  s.enableTunMode = isTrue(nodeSetting("nodeEnableTun"));
  s.enableMux = notFalse(nodeSetting("nodeEnableMux"));
  s.enableTfo = notFalse(nodeSetting("nodeEnableTfo"));
  s.selfHealEnabled = notFalse(nodeSetting("nodeSelfHealEnabled"));
  s.titleLongPressCount = isTrue(systemSetting("developerOptions")) ? 0 : 1;
  s = withStored(std::move(s), readStored());
  s.forcedApiUrlFieldController->setText(s.forcedApiUrl);
  s.customRulesEnabled = notFalse(nodeSetting("nodeCustomRulesEnabled"));
  return s;
}

Json NodeSettingsPage::readStored() {
  const Json dns = nodeSetting("nodeCustomDns");
  const Json port = nodeSetting("nodeCustomMixedPort");
  const Json forced = systemSetting("forcedApiUrl");
  return {{"nodeLogEnabled", isTrue(nodeSetting("nodeLogEnabled"))},
          {"customDns", dns.is_string() ? dns : Json("")},
          {"customMixedPort", port.is_number_integer() ? port : Json(0)},
          {"forcedApiUrl", forced.is_string() ? forced : Json("")}};
}

std::optional<SettingsState> NodeSettingsPage::reduceData(const SettingsState& s, const shell::AppDataSnapshot& data) {
  SettingsState next = s;
  next.sessionPort = data.socks5Port;
  next.themeMode = data.themeMode;
  next.subscribeLinkShown = data.flag("node_settings_rss");
  next.developerOptions = data.developerOptions;
  next.userIsDeveloper = data.userIsDeveloper;
  next.devBuild = isDevBuild(data.publishedVersionText(), data.appVersion);
  if (next.sessionPort == s.sessionPort && next.themeMode == s.themeMode &&
      next.subscribeLinkShown == s.subscribeLinkShown && next.developerOptions == s.developerOptions &&
      next.userIsDeveloper == s.userIsDeveloper && next.devBuild == s.devBuild) {
    return std::nullopt;
  }
  return next;
}

std::shared_ptr<const PageDef<SettingsState>> NodeSettingsPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<SettingsState>>();
    def->initState = [](const Json&) { return initState(); };
    def->connect(shell::AppDataStore::shared(), &NodeSettingsPage::reduceData);
    def->reducer
        .on(A::proxyModeChanged,
            [](SettingsState s, int mode) {
              s.selectedProxyMode = mode;
              return s;
            })
        .on(A::setOpenOnStart, [](SettingsState s, bool v) { return setSwitch<&SettingsState::openOnStart>(s, v); })
        .on(A::setAllowLanConnect,
            [](SettingsState s, bool v) { return setSwitch<&SettingsState::allowLanConnect>(s, v); })
        .on(A::setAutoConnectOnOpen,
            [](SettingsState s, bool v) { return setSwitch<&SettingsState::autoConnectOnOpen>(s, v); })
        .on(A::setEnableTunMode, [](SettingsState s, bool v) { return setSwitch<&SettingsState::enableTunMode>(s, v); })
        .on(A::setEnableMux, [](SettingsState s, bool v) { return setSwitch<&SettingsState::enableMux>(s, v); })
        .on(A::setEnableTfo, [](SettingsState s, bool v) { return setSwitch<&SettingsState::enableTfo>(s, v); })
        .on(A::setSelfHealEnabled,
            [](SettingsState s, bool v) { return setSwitch<&SettingsState::selfHealEnabled>(s, v); })
        .on(A::setCustomRulesEnabled,
            [](SettingsState s, bool v) {
              s.customRulesEnabled = v;
              return s;
            })
        .on(A::customRulesCounted,
            [](SettingsState s, int count) {
              s.customRulesCount = count;
              return s;
            })
        .on(A::customRulesReread,
            [](SettingsState s, bool enabled) {
              s.customRulesEnabled = enabled;
              return s;
            })
        .on(A::onLongPressTitle,
            [](SettingsState s) {
              s.titleLongPressCount = s.titleLongPressCount < 7 ? s.titleLongPressCount + 1 : 0;
              return s;
            })
        .on(A::settingsRead, [](SettingsState s, const Json& stored) { return withStored(std::move(s), stored); });
    addSettingsEffects(*def);
    def->view = [](const SettingsState& s, const SettingsCtx& ctx, ViewService<SettingsState>&) {
      return buildSettingsView(s, ctx);
    };
    return def;
  }();
  return d;
}

PagePtr NodeSettingsPage::make(const Json& params) { return pageFactory<SettingsState>(def())(params); }

}  // namespace zvk::screens::settings
