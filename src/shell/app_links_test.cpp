// Links of other programs: only the listed schemes reach the runner, and the
// log never holds the link.
#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "runner/plugins.h"
#include "runner/testing/fake_channels.h"
#include "shell/app_links.h"

namespace zvk::shell {
namespace {

// Runs the link coroutines against fake runner channels and a virtual clock. The order of the
// members matters: each scoped object comes after the one it refers to, so it is destroyed first.
class AppLinksTest : public ::testing::Test {
 protected:
  template <class T>
  T run(Task<T> task) {
    // Drives the coroutine on io until it finishes and returns its result, so tests can call it
    // like a plain function.
    return clock.run(io, std::move(task));
  }

  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scopedClock{clock};
  runner::FakeChannels fake;
  runner::ScopedChannels scopedChannels{fake};
  core::LogCapture log;
};

TEST_F(AppLinksTest, OnlyListedSchemesReachTheSystem) {
  // Both methods answer true, so a false or a refusal in this test can only come from the check in
  // AppLinks.
  fake.reply(runner::kUrlPlugin, "launch", true);
  fake.reply(runner::kUrlPlugin, "canLaunch", true);
  // The refused rows cover the edges: "tgx" merely begins like a listed scheme, "tg" has no colon,
  // and the last two have a listed scheme but hold a blank or a line break.
  const std::pair<const char*, bool> links[] = {
      {"tg://socks?server=127.0.0.1&port=7890", true},
      {"weixin://", true},
      {"clash://install-config?url=https%3A%2F%2Fsub.example%2Fs%2Ftoken123%2Fch", true},
      {"shadowrocket://add/sub://aHR0cHM6Ly9zdWIuZXhhbXBsZS9zL3Rva2VuMTIz?remarks=%E6%B3%BD-AB12", true},
      {"surfboard:///install-config?url=x&name=y", true},
      {"sn://subscription?url=x", true},
      {"V2RayNG://install-config?url=x", true},
      {"https://help.example/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ms-settings:network", false},
      {"tgx://socks", false},
      {"tg", false},
      {"", false},
      {"tg://socks?server=127.0.0.1 --flag", false},
      {"clash://install-config?url=x\r\nnext", false},
  };
  // Gathers the allowed links as written and in table order, so the comparison also shows that
  // "V2RayNG" reaches the runner with its capitals kept.
  std::vector<std::string> expected;
  for (const auto& [link, allowed] : links) {
    SCOPED_TRACE(link);
    EXPECT_EQ(AppLinks::allowed(link), allowed);
    EXPECT_EQ(run(AppLinks::canOpen(link)), allowed);
    EXPECT_EQ(run(AppLinks::open(link)), allowed ? AppLinkOpen::opened : AppLinkOpen::refused);
    if (allowed) expected.push_back(link);
  }
  std::vector<std::string> launched;
  for (const auto& call : fake.callsOf("launch")) launched.push_back(call.argument["url"]);
  EXPECT_EQ(launched, expected);
  EXPECT_EQ(fake.callsOf("canLaunch").size(), expected.size());
  // Each searched piece comes from a link in the table: two from allowed links, and "javascript"
  // from a refused one, whose scheme must stay out of the log as well.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.message.find("token123"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("aHR0c"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("javascript"), std::string::npos) << line.message;
  }
  EXPECT_TRUE(log.contains("已打开clash链接", "/common/AppLinks"));
  EXPECT_TRUE(log.contains("拒绝打开链接: 不支持的协议", "/common/AppLinks"));
}

TEST_F(AppLinksTest, TheSystemsRefusalAndErrorStayApart) {
  fake.reply(runner::kUrlPlugin, "launch", false);
  EXPECT_EQ(run(AppLinks::open("weixin://")), AppLinkOpen::refused);
  // A false answer above meant the system declined; an error answer from the same method must come
  // out as failed instead.
  fake.fault(runner::kUrlPlugin, "launch", *runner::MethodFault::fromJson({{"error", {{"code", "E"}, {"message", "m"}}}}));
  EXPECT_EQ(run(AppLinks::open("weixin://")), AppLinkOpen::failed);
  EXPECT_TRUE(log.contains("打开weixin链接失败"));
  EXPECT_FALSE(run(AppLinks::canOpen("weixin://")));  // canLaunch is missing here
}

}  // namespace
}  // namespace zvk::shell
