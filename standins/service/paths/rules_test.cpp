// The rule presets and the files they point at, as the import downloads them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "service/paths/path_test_support.h"

namespace zvk::standins {
namespace {

// Calls the api directly, so the ports in the roots need no listener and the slow file's delay is
// read from the answer, not waited for.
TEST(RulePaths, PresetsPointAtServedFilesWithTheirFaults) {
  DemoApi api;
  // Has to come before the links are fetched, since the addresses in them are built from these
  // roots.
  api.setRoots("http://127.0.0.1:1001", "https://127.0.0.1:1002");
  const Json links = testing::call(api, "GET", "/user/app")["data"]["page_link_data"];
  EXPECT_EQ(links["base_url"], "https://127.0.0.1:1002");
  const Json& presets = links["rule_presets"];
  ASSERT_GE(presets.size(), 10u);
  struct File {
    int status;
    const char* contentType;
    std::size_t minBytes;
    const char* holds;
    int delayMs;
  };
  // The sizes are lower bounds; for the oversize file it is 16777217, one byte past 16 MiB. The
  // missing file has an empty "holds", which find locates at position 0 in any body, so that check
  // passes for the 404 as well.
  const std::map<std::string, File> files = {
      {"/rules/ads.txt", {200, "text/plain; charset=utf-8", 50, "DOMAIN-SUFFIX,ads.example.com\n", 0}},
      {"/rules/direct.txt", {200, "text/plain; charset=utf-8", 50, "IP-CIDR,10.0.0.0/8\r\n", 0}},
      {"/rules/streaming.txt", {200, "text/plain; charset=utf-8", 50, "IP-CIDR6,2001:db8::/32", 0}},
      {"/rules/dev.txt", {200, "text/plain; charset=utf-8", 50, "PROCESS-NAME,ssh.exe", 0}},
      {"/rules/clash.yaml", {200, "application/yaml; charset=utf-8", 50, "payload:\n  - ", 0}},
      {"/rules/gbk.txt", {200, "text/plain; charset=gbk", 40, "\xd6\xd0\xce\xc4", 0}},
      {"/rules/large.txt", {200, "text/plain; charset=utf-8", 5'000'000, "DOMAIN-SUFFIX,host0.example.com\n", 0}},
      {"/rules/oversize.txt", {200, "text/plain; charset=utf-8", (16u << 20) + 1, "DOMAIN-SUFFIX,", 0}},
      {"/rules/slow.txt", {200, "text/plain; charset=utf-8", 10, "slow.example.com", 20000}},
      {"/rules/missing.txt", {404, "", 0, "", 0}},
  };
  std::set<std::string> groups;
  for (const auto& preset : presets) {
    SCOPED_TRACE(preset.dump());
    std::string url = preset["url"];
    groups.insert(preset.value("group", ""));
    // Leaves the bare path, such as "/rules/ads.txt", whichever root the preset uses. An address
    // under another root stays whole and fails the lookup below.
    for (const std::string root : {"http://127.0.0.1:1001", "https://127.0.0.1:1002"})
      if (url.starts_with(root)) url = url.substr(root.size());
    const auto it = files.find(url);
    // Must be an ASSERT, because the following lines dereference the iterator.
    ASSERT_NE(it, files.end()) << "a preset of a file the service does not list";
    const auto answer = api.handle(testing::request("GET", url));
    EXPECT_EQ(answer.status, it->second.status);
    EXPECT_EQ(answer.contentType, it->second.contentType);
    EXPECT_GE(answer.body.size(), it->second.minBytes);
    EXPECT_NE(answer.body.find(it->second.holds), std::string::npos);
    EXPECT_EQ(answer.delayMs, it->second.delayMs);
  }
  EXPECT_TRUE(groups.count("") && groups.count("测试")) << "the fixed groups by action, and one extra";
  // Depends on the order of the presets; the size asserted at the top keeps index 3 in range.
  EXPECT_TRUE(presets[3].contains("url") && !presets[3].contains("action")) << "an entry without action";
  EXPECT_EQ(links["docs"]["custom_rules"], "/docs/custom-rules");
}

}  // namespace
}  // namespace zvk::standins
