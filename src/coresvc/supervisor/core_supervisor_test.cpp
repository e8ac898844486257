#include "coresvc/supervisor/core_supervisor.h"

#include <gtest/gtest.h>

#include "coresvc/platform/fake/fake_platform.h"

namespace zvk::coresvc {
namespace {

TEST(CoreIsListening, ControllerOnLoopbackAndMixedOnAnyAddress) {
  FakePlatform p;
  uint32_t pid = p.addProcess(u"C:\\core.exe", 0);
  uint32_t other = p.addProcess(u"C:\\other.exe", 0);
  auto& core = p.processes[pid];
  EXPECT_FALSE(core_is_listening(p, pid, 9090, 7890));
  core.v4 = {{0, 9090, true}};
  EXPECT_FALSE(core_is_listening(p, pid, 9090, 7890));
  core.v6 = {{0, 7890, false}};
  EXPECT_TRUE(core_is_listening(p, pid, 9090, 7890));  // mixed on IPv6 only
  core.v6.clear();
  core.v4 = {{0, 9090, false}, {0, 7890, true}};
  EXPECT_FALSE(core_is_listening(p, pid, 9090, 7890));  // controller off loopback
  core.v4 = {{0, 7890, true}};
  p.processes[other].v4 = {{0, 9090, true}};
  EXPECT_FALSE(core_is_listening(p, pid, 9090, 7890));  // someone else's controller
}

TEST(ControllerSecret, SixtyFourLowerHexOrNothing) {
  FakePlatform p;
  std::string secret = make_controller_secret(p);
  EXPECT_EQ(secret.substr(0, 8), "00010203");
  EXPECT_EQ(secret.size(), 64u);
  p.randomFails = true;
  EXPECT_EQ(make_controller_secret(p), "");
}

}  // namespace
}  // namespace zvk::coresvc
