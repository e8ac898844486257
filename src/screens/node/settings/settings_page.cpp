#include "screens/node/settings/settings_page.h"

#include "appdata/app_data.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "shell/home/scaffold_connection.h"

namespace zvk::screens::settings {

using namespace ui;
namespace A = SettingsAction;

namespace {

core::Logger& reducerLog() { return core::Logger::get("/node/settings/reducer"); }

Json readSetting(Json (*read)(std::string_view), const std::string& key) {
  if (!core::Settings::initialized()) return Json();
  try {
    return read(key);
  } catch (const std::exception&) {
    return Json();
  }
}

// The state update of one of the seven switches: logged, then set.
template <bool SettingsState::*Field>
SettingsState setSwitch(SettingsState s, bool value, const char* name) {
  reducerLog().log(std::string(name) + ", payload: " + (value ? "true" : "false"));
  s.*Field = value;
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
  s.nodeLogEnabled = isTrue(nodeSetting("nodeLogEnabled"));
  s.titleLongPressCount = isTrue(systemSetting("developerOptions")) ? 0 : 1;
  const Json forced = systemSetting("forcedApiUrl");
  s.forcedApiUrlFieldController->setText(forced.is_string() ? forced.get<std::string>() : "");
  s.customRulesEnabled = notFalse(nodeSetting("nodeCustomRulesEnabled"));
  return s;
}

std::shared_ptr<const PageDef<SettingsState>> NodeSettingsPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<SettingsState>>();
    def->initState = [](const Json&) { return initState(); };
    def->reducer
        .on(A::proxyModeChanged,
            [](SettingsState s, int mode) {
              s.selectedProxyMode = mode;
              return s;
            })
        .on(A::setOpenOnStart,
            [](SettingsState s, bool v) { return setSwitch<&SettingsState::openOnStart>(s, v, "_onSetOpenOnStartAction"); })
        .on(A::setAllowLanConnect,
            [](SettingsState s, bool v) {
              return setSwitch<&SettingsState::allowLanConnect>(s, v, "_onSetAllowLanConnectAction");
            })
        .on(A::setAutoConnectOnOpen,
            [](SettingsState s, bool v) {
              return setSwitch<&SettingsState::autoConnectOnOpen>(s, v, "_onSetAutoConnectOnOpenAction");
            })
        .on(A::setEnableTunMode,
            [](SettingsState s, bool v) {
              return setSwitch<&SettingsState::enableTunMode>(s, v, "_onSetEnableTunModeAction");
            })
        .on(A::setEnableMux,
            [](SettingsState s, bool v) { return setSwitch<&SettingsState::enableMux>(s, v, "_onSetEnableMuxAction"); })
        .on(A::setEnableTfo,
            [](SettingsState s, bool v) { return setSwitch<&SettingsState::enableTfo>(s, v, "_onSetEnableTfoAction"); })
        .on(A::setSelfHealEnabled,
            [](SettingsState s, bool v) {
              return setSwitch<&SettingsState::selfHealEnabled>(s, v, "_onSetSelfHealEnabledAction");
            })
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
        .on(A::onUpdateUi, [](SettingsState s) {
          s.uiIndex++;
          s.nodeLogEnabled = isTrue(nodeSetting("nodeLogEnabled"));
          return s;
        });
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
