#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::psox {
namespace {

Json trojan(const std::string& tag, const std::string& server) {
  return {{"type", "trojan"}, {"tag", tag}, {"server", server}, {"server_port", 443}, {"password", "pw"}};
}
Json vless(const std::string& tag, const std::string& server, const std::string& uuid = "u-1") {
  return {{"type", "vless"}, {"tag", tag}, {"server", server}, {"server_port", 8443}, {"uuid", uuid}};
}
Json selector(const std::string& tag, std::vector<std::string> members, const std::string& def) {
  return {{"type", "selector"}, {"tag", tag}, {"outbounds", members}, {"default", def}};
}

// A recovery selector of group 0 as the main exit: trojan members 0 and 1 and the REALITY member.
std::shared_ptr<Json> recoveryConfig(const std::string& realityServer = "10.0.0.1", const std::string& uuid = "u-1",
                                     const std::string& entry1 = "10.0.0.2") {
  return std::make_shared<Json>(Json{{"outbounds",
                                      {trojan("__zvk_recovery_0_0", "10.0.0.1"), trojan("__zvk_recovery_0_1", entry1),
                                       vless("__zvk_reality_0", realityServer, uuid),
                                       selector("trojan-out", {"__zvk_recovery_0_0", "__zvk_recovery_0_1", "__zvk_reality_0"},
                                                "__zvk_reality_0"),
                                       {{"type", "direct"}, {"tag", "direct"}}}}});
}

TEST(WindowsRealityExit, ResolvesOnlyWellFormedRecoverySelectors) {
  auto config = recoveryConfig();
  auto index = WindowsRealityExit::outbounds(config);
  auto exit = WindowsRealityExit::resolve(index, "trojan-out");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->tag(), "trojan-out");
  EXPECT_EQ(exit->realityTag(), "__zvk_reality_0");
  EXPECT_EQ(exit->trojanTag(), "__zvk_recovery_0_0");
  EXPECT_EQ(&exit->selector(), index.find("trojan-out"));  // a view, not a copy

  EXPECT_FALSE(WindowsRealityExit::resolve(WindowsRealityExit::outbounds(recoveryConfig("10.9.9.9")), "trojan-out"));

  struct Case {
    const char* name;
    std::vector<std::string> members;
  };
  for (const auto& c : std::vector<Case>{
           {"single member", {"__zvk_reality_0"}},
           {"five members", {"__zvk_recovery_0_0", "__zvk_recovery_0_1", "__zvk_recovery_0_2", "direct", "__zvk_reality_0"}},
           {"member 2 at position 1", {"__zvk_recovery_0_0", "__zvk_recovery_0_2", "__zvk_reality_0"}},
           {"other group's reality", {"__zvk_recovery_0_0", "__zvk_reality_1"}},
           {"trojan members only", {"__zvk_recovery_0_0", "__zvk_recovery_0_1"}}}) {
    auto broken = recoveryConfig();
    (*broken)["outbounds"].push_back(trojan("__zvk_recovery_0_2", "10.0.0.3"));
    (*broken)["outbounds"].push_back(vless("__zvk_reality_1", "10.0.0.1"));
    (*broken)["outbounds"][3]["outbounds"] = c.members;
    EXPECT_FALSE(WindowsRealityExit::resolve(WindowsRealityExit::outbounds(broken), "trojan-out")) << c.name;
  }

  auto bare = std::make_shared<Json>(Json{{"outbounds", {vless("trojan-out", "10.0.0.1")}}});
  auto bareIndex = WindowsRealityExit::outbounds(bare);
  auto bareExit = WindowsRealityExit::resolve(bareIndex, "trojan-out");
  ASSERT_TRUE(bareExit);
  EXPECT_TRUE(bareExit->bareVless());
  EXPECT_FALSE(bareExit->trojanTag());
  bareExit->selected("anything");
  EXPECT_FALSE((*bare)["outbounds"][0].contains("default"));
  EXPECT_EQ(WindowsRealityExit::mainProtocol(bare), "vless-reality");
}

TEST(WindowsRealityExit, MainTagAndProtocol) {
  auto config = std::make_shared<Json>(Json{{"outbounds",
                                             {trojan("us-fast-12", "10.0.0.1"), trojan("jp-3", "10.0.0.5"),
                                              trojan("__zvk_recovery_0_0", "10.0.0.1"),
                                              selector("trojan-out", {"us-fast-12", "jp-3", "__zvk_recovery_0_0"}, "jp-3")}}});
  EXPECT_EQ(WindowsRealityExit::mainTag(WindowsRealityExit::outbounds(config)), "jp-3");
  EXPECT_EQ(WindowsRealityExit::mainProtocol(config), "trojan");
  (*config)["outbounds"][3]["default"] = "__zvk_recovery_0_0";  // hidden member
  EXPECT_EQ(WindowsRealityExit::mainTag(WindowsRealityExit::outbounds(config)), "trojan-out");
  (*config)["outbounds"][3]["default"] = "direct";  // not a member
  EXPECT_EQ(WindowsRealityExit::mainTag(WindowsRealityExit::outbounds(config)), "trojan-out");
  EXPECT_FALSE(WindowsRealityExit::mainProtocol(config));
  EXPECT_FALSE(WindowsRealityExit::mainProtocol(nullptr));

  auto recovery = recoveryConfig();
  EXPECT_EQ(WindowsRealityExit::mainProtocol(recovery), "vless-reality");
  (*recovery)["outbounds"][3]["default"] = "__zvk_recovery_0_1";
  EXPECT_EQ(WindowsRealityExit::mainProtocol(recovery), "trojan");
}

TEST(WindowsRealityExit, SelectionAndFailedEntryHold) {
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  auto config = recoveryConfig();
  auto index = WindowsRealityExit::outbounds(config);
  auto exit = *WindowsRealityExit::resolve(index, "trojan-out");
  EXPECT_FALSE(exit.usingTrojan());
  exit.selected("__zvk_recovery_0_1");
  EXPECT_TRUE(exit.usingTrojan());
  EXPECT_EQ((*config)["outbounds"][3]["default"], "__zvk_recovery_0_1");  // written back
  EXPECT_EQ(exit.trojanTag(), "__zvk_recovery_0_1");

  EXPECT_FALSE(exit.failedEntryHeld());
  exit.holdFailedEntry();
  EXPECT_TRUE(exit.failedEntryHeld());
  exit.selected("__zvk_recovery_0_0");
  EXPECT_FALSE(exit.failedEntryHeld());  // member 0 is no alternative entry
  exit.selected("__zvk_recovery_0_1");
  clock.advance(io, std::chrono::seconds(1799));
  EXPECT_TRUE(WindowsRealityExit::resolve(index, "trojan-out")->failedEntryHeld());  // another view, same map
  clock.advance(io, std::chrono::seconds(1));
  EXPECT_FALSE(exit.failedEntryHeld());
}

TEST(WindowsRealityExit, AHoldIsInheritedByTheRebuiltConfigurationWithItsClockRunning) {
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  auto before = recoveryConfig();
  auto beforeIndex = WindowsRealityExit::outbounds(before);
  auto old = *WindowsRealityExit::resolve(beforeIndex, "trojan-out");
  old.selected("__zvk_recovery_0_1");
  old.holdFailedEntry();
  clock.advance(io, std::chrono::seconds(1000));

  // The rebuilt document lists the held entry address as member 1 again.
  auto after = recoveryConfig();
  auto afterIndex = WindowsRealityExit::outbounds(after);
  auto fresh = *WindowsRealityExit::resolve(afterIndex, "trojan-out");
  EXPECT_FALSE(fresh.failedEntryHeld());
  ASSERT_TRUE(fresh.inheritFailedEntry(beforeIndex, afterIndex));
  EXPECT_EQ(fresh.trojanTag(), "__zvk_recovery_0_1");
  EXPECT_TRUE(fresh.failedEntryHeld());
  clock.advance(io, std::chrono::seconds(800));
  EXPECT_FALSE(fresh.failedEntryHeld());  // 1800 s since the original hold

  // Another REALITY identity, or an entry address that is gone: nothing carried over.
  auto before2 = recoveryConfig();
  auto before2Index = WindowsRealityExit::outbounds(before2);
  auto held = *WindowsRealityExit::resolve(before2Index, "trojan-out");
  held.selected("__zvk_recovery_0_1");
  held.holdFailedEntry();
  auto otherUuid = recoveryConfig("10.0.0.1", "u-2");
  auto otherUuidIndex = WindowsRealityExit::outbounds(otherUuid);
  EXPECT_FALSE(WindowsRealityExit::resolve(otherUuidIndex, "trojan-out")->inheritFailedEntry(before2Index, otherUuidIndex));
  auto moved = recoveryConfig("10.0.0.1", "u-1", "10.0.0.7");
  auto movedIndex = WindowsRealityExit::outbounds(moved);
  EXPECT_FALSE(WindowsRealityExit::resolve(movedIndex, "trojan-out")->inheritFailedEntry(before2Index, movedIndex));
}

}  // namespace
}  // namespace zvk::psox
