// What the settings screens' tests start from: the screen harness with loaded
// settings, a connection state, self-heal calls recorded, a system folder
// whose netsh reserves 50000-50059, and the settings page open.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/process/system_tools.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_seams.h"
#include "proxy/session_ports.h"
#include "runner/plugins.h"
#include "screens/testing/screen_harness.h"

namespace zvk::screens::settings {

class RecordingSeams : public proxy::ProxySeams {
 public:
  std::vector<std::string> selfHeal;
  void startSelfHeal() override { selfHeal.push_back("start"); }
  void triggerSelfHealImmediate(const std::string& reason) override { selfHeal.push_back("trigger:" + reason); }
  void stopSelfHeal(const std::string& reason) override { selfHeal.push_back("stop:" + reason); }
};

inline runner::MethodFault failure() {
  runner::MethodFault f;
  f.error = runner::ChannelError{"failed", "the runner failed", nullptr};
  return f;
}

struct SettingsWorld {
  screens::testing::ScreenHarness h;
  RecordingSeams seams;
  std::shared_ptr<core::SystemToolTable> tools = std::make_shared<core::SystemToolTable>();

  SettingsWorld() {
    proxy::ProxySeams::install(&seams);
    tools->set("netsh", {.result = {0, "\n协议 tcp 端口排除范围\n\n开始端口    结束端口\n----------    --------\n     50000       50059\n"}});
    core::SystemTools::install(tools);
  }
  ~SettingsWorld() {
    proxy::ProxySeams::install(nullptr);
    core::SystemTools::install(nullptr);
    proxy::SessionPorts::resetForTests();
  }

  // A fresh world with these node and system settings stored, in the state, the page open.
  void start(proxy::ProxyConnectionState state, Json node = Json::object(), Json system = Json::object(),
             const std::string& route = "/node/settings") {
    h.fresh();
    seams.selfHeal.clear();
    proxy::SessionPorts::resetForTests();
    h.d().run(core::Settings::init(std::make_shared<core::MemoryStorage>()));
    for (auto& [k, v] : node.items()) h.d().run(core::Settings::setNode(k, v));
    for (auto& [k, v] : system.items()) h.d().run(core::Settings::setSystem(k, v));
    h.runner().reply(runner::kClipboardPlugin, "setData", nullptr);
    h.setConnection(state);
    h.open(route);
  }

  std::vector<std::string> clipboard() {
    std::vector<std::string> texts;
    for (const auto& c : h.runner().callsOf("setData")) texts.push_back(c.argument.value("text", ""));
    return texts;
  }
};

}  // namespace zvk::screens::settings
