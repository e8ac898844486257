#include "app/standin_entry.h"

#include <fstream>

#include <gtest/gtest.h>

#include "api/api.h"
#include "api/roots/cloud_api.h"
#include "proxy/self_heal/data_plane.h"
#include "psox/exit/windows_reality.h"
#include "core/store/test_dir.h"
#include "core/testing/environment.h"

namespace zvk::app {
namespace {

// Holds the trust and root variables for one scope. A null unsets the variable, so a value
// inherited from the shell cannot reach the row; the destructor unsets both and does not bring
// back earlier values.
struct Env {
  Env(const char* trust, const char* root) {
    set("ZVK_STANDIN_TRUST", trust);
    set("ZVK_STANDIN_ROOT", root);
  }
  ~Env() {
    core::testing::unsetEnvironment("ZVK_STANDIN_TRUST");
    core::testing::unsetEnvironment("ZVK_STANDIN_ROOT");
  }
  static void set(const char* name, const char* value) {
    if (value) {
      core::testing::setEnvironment(name, value);
    } else {
      core::testing::unsetEnvironment(name);
    }
  }
};

// Only a usable trust file and an http(s) root change what the client talks to.
TEST(StandinEntry, TakesTheStandInsRootAndRefusesWhatItCannotUse) {
  core::testing::TestDir dir;
  std::ofstream(core::fs::pathOf(dir.file("bad.json"))) << "not json";
  // An empty object is a usable trust file that sets nothing, so the rows using it show the effect
  // of the root alone.
  std::ofstream(core::fs::pathOf(dir.file("empty.json"))) << "{}";
  // The comparison value for refused rows, and what the root is reset to.
  const auto before = api::Api::builtInDefaultRoot();
  struct Case {
    const char* trust;
    const char* root;
    bool ok;
    const char* rootAfter;  // nullptr: unchanged
  };
  // A folder named in another script (a Windows user's profile, say).
  core::testing::TestDir named("-信任 é");
  std::ofstream(core::fs::pathOf(named.file("trust.json"))) << "{}";
  // Named strings, because the rows keep only their `c_str()` pointers and these must stay valid
  // through the loop.
  const std::string bad = dir.file("bad.json"), missing = dir.file("none.json"), empty = dir.file("empty.json"),
                    inNamed = named.file("trust.json");
  // The row with the bad file also names a valid root: its root must stay unchanged, which shows
  // that a failed trust file ends the call before the root is applied.
  const Case cases[] = {
      {nullptr, nullptr, true, nullptr},
      {bad.c_str(), "http://127.0.0.1:1", false, nullptr},
      {missing.c_str(), nullptr, false, nullptr},
      {nullptr, "file:///etc/passwd", false, nullptr},
      {nullptr, "javascript:alert(1)", false, nullptr},
      {empty.c_str(), "http://127.0.0.1:5", true, "http://127.0.0.1:5"},
      {inNamed.c_str(), "http://127.0.0.1:6", true, "http://127.0.0.1:6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trust ? c.trust : "-") + " " + (c.root ? c.root : "-"));
    // An accepted row leaves its own root behind, so each row starts from the original.
    api::Api::setBuiltInRoots(before, "");
    Env env(c.trust, c.root);
    EXPECT_EQ(applyStandinEnvironment(), c.ok);
    EXPECT_EQ(api::Api::builtInDefaultRoot(), c.rootAfter ? c.rootAfter : before);
  }
  api::Api::setBuiltInRoots(before, "");
  api::Api::setRuntimeApiRootUrl("");
}

// The targets the stand-ins serve replace the public ones; unusable targets change nothing.
TEST(StandinEntry, PointsThePublicTargetsAtTheStandIns) {
  // Copied before the first call, to compare with after the malformed text and to restore at the
  // end.
  const auto trace = psox::WindowsReality::traceUrl, dnsHost = proxy::DataPlane::defaultDnsHost;
  // An array that never closes: the parse fails and no target may move.
  core::testing::setEnvironment("ZVK_STANDIN_TARGETS", "[not json");
  EXPECT_FALSE(applyStandinEnvironment());
  EXPECT_EQ(psox::WindowsReality::traceUrl, trace);
  // Names some of the targets only; keys left out keep their present values.
  core::testing::setEnvironment("ZVK_STANDIN_TARGETS",
                                R"({"manifests": ["http://127.0.0.1:7/ep/api.json"], "ipEcho": "http://127.0.0.1:7/echo",
                                    "trace": "http://127.0.0.1:8/cdn-cgi/trace", "dataPlaneDnsHost": "localhost",
                                    "dataPlaneDomesticProbe": "127.0.0.1:7", "dataPlaneOverseasProbe": "127.0.0.1:8"})");
  EXPECT_TRUE(applyStandinEnvironment());
  // Unset here so that later tests in this process do not pick the targets up.
  core::testing::unsetEnvironment("ZVK_STANDIN_TARGETS");
  EXPECT_EQ(api::CloudApi::ipEchoUrl(), "http://127.0.0.1:7/echo");
  EXPECT_EQ(psox::WindowsReality::traceUrl, "http://127.0.0.1:8/cdn-cgi/trace");
  EXPECT_EQ(proxy::DataPlane::defaultDnsHost, "localhost");
  EXPECT_EQ(proxy::DataPlane::defaultDomestic, "127.0.0.1:7");
  EXPECT_EQ(proxy::DataPlane::defaultOverseas, "127.0.0.1:8");
  api::CloudApi::resetForTests();
  psox::WindowsReality::traceUrl = trace;
  proxy::DataPlane::defaultDnsHost = dnsHost;
  // Restored from literals, not from saved copies, so these two must agree with the defaults in
  // `DataPlane`.
  proxy::DataPlane::defaultDomestic = "223.5.5.5:443";
  proxy::DataPlane::defaultOverseas = "1.1.1.1:443";
}

}  // namespace
}  // namespace zvk::app
