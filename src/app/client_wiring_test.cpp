/*
 * Checks ClientWiring against fake runner channels and a headless UI: the tray's rebuild when the
 * runner's answer differs from the connection state, and web links reaching the runner's launch
 * call. Each test scripts the fake's replies, wires the client inside a block, runs coroutines on
 * the headless driver and then counts the recorded calls. Settings and the unread count outlive a
 * pass, so the tray test sets them before its checks and clears them after.
 */
#include "app/client_wiring.h"

#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "runner/plugins.h"
#include "runner/proxy_service_channel.h"
#include "runner/testing/fake_channels.h"
#include "shell/global.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"

namespace zvk::app {
namespace {

proxy::ConnectivitySource quietConnectivity() {
  proxy::ConnectivitySource source;
  source.current = []() -> Task<api::Connectivity> { co_return api::Connectivity::ethernet; };
  source.subscribe = [](proxy::ConnectivitySource::Listener) { return std::shared_ptr<void>(); };
  return source;
}

// When the runner's answer to checkVpnIsOpen disagrees with the connected
// state the tray shows, the tray is rebuilt at once rather than at the next
// state change.
TEST(ClientProxySeams, TheRunnersViewOfTheCoreRepaintsTheTray) {
  // The state machine stays disconnected in both rows: coreRuns true contradicts it and gives one
  // setContextMenu call, false matches it and gives none.
  struct Case {
    const char* name;
    bool coreRuns;
    std::size_t menus;
  } cases[] = {{"the core runs while the tray says disconnected", true, 1},
               {"the runner agrees with the tray", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::HeadlessDriver d;
    runner::FakeChannels fake;
    runner::ScopedChannels scoped(fake);
    fake.reply(runner::kProxyServiceChannel, "checkVpnIsOpen", c.coreRuns);
    fake.reply(runner::kTrayPlugin, "setContextMenu", true);
    core::Settings::reset();
    d.run(core::Settings::init(std::make_shared<core::MemoryStorage>()));
    shell::Global::unreadMessageCount = 0;
    {
      ClientWiring wiring(d.runtime(), {});
      ClientProxySeams seams(d.runtime().executor(), quietConnectivity());
      proxy::ProxySeams::install(&seams);
      ASSERT_EQ(proxy::ConnectionStateMachine::current(), proxy::ProxyConnectionState::disconnected);
      d.run(proxy::ProxyService::checkVpnIsOpen());
      // Gives work started apart from the checkVpnIsOpen coroutine time to run; otherwise the zero
      // row could pass merely by counting too early.
      d.advance(std::chrono::milliseconds(10));
      EXPECT_EQ(fake.callsOf("setContextMenu").size(), c.menus);
      // seams is a local, so the installed pointer is taken back before it goes out of scope.
      proxy::ProxySeams::install(nullptr);
    }
    shell::Global::unreadMessageCount.reset();
    core::Settings::reset();
  }
}

// Web links reach the runner's browser while the client is wired, and only then.
TEST(ClientWiring, WebLinksGoToTheRunner) {
  ui::HeadlessDriver d;
  runner::FakeChannels fake;
  runner::ScopedChannels scoped(fake);
  fake.reply(runner::kUrlPlugin, "launch", true);
  {
    ClientWiring wiring(d.runtime(), {});
    EXPECT_TRUE(d.run(shell::Tools::safeOpenUrl("https://help.example/faq", false)));
    EXPECT_FALSE(d.run(shell::Tools::safeOpenUrl("javascript:alert(1)", false)));
  }
  // wiring is destroyed by now, so an https link like the one accepted above returns false and the
  // launch count stays at one.
  EXPECT_FALSE(d.run(shell::Tools::safeOpenUrl("https://help.example/after", false)));
  const auto calls = fake.callsOf("launch");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argument, (Json{{"url", "https://help.example/faq"}}));
}

}  // namespace
}  // namespace zvk::app
