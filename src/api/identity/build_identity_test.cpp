#include "api/identity/build_identity.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"

namespace zvk::api {
namespace {

TEST(BuildIdentityTest, FromPackage) {
  auto a = BuildIdentity::fromPackage("windows", {{"name", "zevkaro"}, {"version", "1.4.2"}, {"buildNumber", "87"}},
                                      Json::object());
  EXPECT_EQ(a.version, "1.4.2");
  EXPECT_EQ(a.release, "zevkaro@1.4.2+87");
  EXPECT_EQ(a.dist, "87");
  EXPECT_EQ(a.commit, std::nullopt);

  auto b = BuildIdentity::fromPackage("windows", {{"version", "1.4.2-beta"}, {"buildNumber", "0123456789012345678901"}},
                                      {{"version", "1.4.2"}, {"commit", std::string(40, 'a')}});
  EXPECT_EQ(b.version, "1.4.2");
  EXPECT_EQ(b.release, "windows@1.4.2");
  EXPECT_EQ(b.dist, "142");
  EXPECT_EQ(b.commit, std::string(12, 'a'));

  auto c = BuildIdentity::fromPackage("windows", Json(), Json::object());
  EXPECT_EQ(c.version, "unknown");
  EXPECT_EQ(c.release, "windows@unknown");
  EXPECT_EQ(c.dist, "unknown");
}

TEST(BuildIdentityTest, ShortCommitAcceptsOnlyLowerCaseHexOf12Or40) {
  EXPECT_EQ(BuildIdentity::shortCommit("abcdef012345"), "abcdef012345");
  EXPECT_EQ(BuildIdentity::shortCommit(std::string(40, 'f')), std::string(12, 'f'));
  EXPECT_EQ(BuildIdentity::shortCommit("ABCDEF012345"), std::nullopt);
  EXPECT_EQ(BuildIdentity::shortCommit("abcdef0123456"), std::nullopt);
  EXPECT_EQ(BuildIdentity::shortCommit(12), std::nullopt);
}

TEST(BuildIdentityTest, CrashIdentityAndUploaderStamp) {
  auto identity = BuildIdentity::fromPackage("windows", {{"name", "zevkaro"}, {"version", "1.4.2"}, {"buildNumber", "87"}},
                                             {{"commit", "0123456789ab"}});
  auto crash = identity.windowsCrash({{"build_version", "1.4.1"}, {"build_id", "abcdef012345"}});
  EXPECT_EQ(crash.release, "zevkaro@1.4.1");
  EXPECT_EQ(crash.dist, "141");
  EXPECT_EQ(crash.commit, "abcdef012345");

  const Json report = {{"type", "t"}};
  EXPECT_EQ(identity.stampUploader(report)["tags"], (Json{{"uploader_build_commit", "0123456789ab"}}));
  EXPECT_FALSE(report.contains("tags"));
  const Json listTags = {{"tags", Json::array()}};
  EXPECT_EQ(identity.stampUploader(listTags), listTags);
}

TEST(BuildIdentityTest, LoadNeverWaitsLongForItsSources) {
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  BuildIdentitySources sources;
  sources.packageInfo = []() -> Task<Json> {
    co_await core::Clock::current().sleep(std::chrono::seconds(10));
    co_return Json{{"version", "9.9.9"}};
  };
  sources.runnerIdentity = []() -> Task<Json> {
    throw std::runtime_error("no channel");
    co_return Json();
  };
  const auto started = clock.now();
  auto identity = clock.run(io, BuildIdentity::load(sources));
  EXPECT_EQ(identity.version, "unknown");
  EXPECT_EQ(clock.now() - started, std::chrono::seconds(2));
}

}  // namespace
}  // namespace zvk::api
