/*
 * Runs the scan and the file checks on real files written into a TestDir, driving each coroutine
 * to its end before the next step. Because missing() is shared by the process, it is read right
 * after the scan it belongs to.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/async/spawn.h"
#include "core/crypto/digest.h"
#include "core/log/log_capture.h"
#include "core/store/test_dir.h"
#include "proxy/rule_sets/rule_set_scan.h"

namespace zvk::proxy {
namespace {

using core::testing::TestDir;
using Tags = std::set<std::string>;

template <class T>
T run(Task<T> task) {
  asio::io_context io;
  return core::runToEnd(io, std::move(task));
}

// The temporary stream closes at the end of the statement, so the bytes are on file before a scan
// reads them. An existing file is truncated, and binary mode prevents newline translation.
void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// 13 bytes: the 3-byte magic, 5 more bytes and "rules". This passes the plain check, which needs
// 8.
const std::string kValid = "SRS\x01\x02\x03\x04\x05rules";

TEST(RuleSetScan, KeepsValidFilesByLowerCaseTagAndNamesTheMissingOnes) {
  TestDir dir;
  write(dir.file("GeoIP-CN.SRS"), kValid);
  write(dir.file("geosite-cn.srs"), "SRS\x01\x02\x03\x04");  // 7 bytes: too short
  // 8 bytes long, so the length check lets it through and only the magic can reject it.
  write(dir.file("geoip-jp.srs"), "XRS\x01\x02\x03\x04\x05");  // wrong magic
  write(dir.file("geoip-nl.srs"), kValid);
  write(dir.file("notes.txt"), kValid);
  write(dir.file("geosite-geolocation-!cn.srs"), kValid);
  // The directory name itself ends in .srs, so only the regular-file test excludes it. Entering it
  // would find a valid geosite-cn and change the expected missing list.
  std::filesystem::create_directories(dir.file("sub.srs"));
  write(dir.file("sub.srs") + "/geosite-cn.srs", kValid);  // subdirectories are not entered

  core::LogCapture logs;
  // Mode 3: the overseas file is ignored and never missing.
  EXPECT_EQ(run(RuleSetScan::scan(dir.path(), false)), (Tags{"geoip-cn", "geoip-nl"}));
  EXPECT_EQ(RuleSetScan::missing(), "geosite-cn");
  EXPECT_TRUE(logs.contains("_scanWindowsRuleSets: 缺少或损坏 geosite-cn，不写入配置，照常连接"));

  // Modes 1 and 2: a file with the right magic but not the shipped one is not trusted.
  EXPECT_EQ(run(RuleSetScan::scan(dir.path(), true)), (Tags{"geoip-cn", "geoip-nl"}));
  EXPECT_EQ(RuleSetScan::missing(), "geosite-cn,geosite-geolocation-!cn");

  write(dir.file("geosite-cn.srs"), kValid);
  // The earlier scans logged the same message, which would make the check for its absence below
  // fail.
  logs.clear();
  EXPECT_EQ(run(RuleSetScan::scan(dir.path(), false)), (Tags{"geoip-cn", "geoip-nl", "geosite-cn"}));
  EXPECT_EQ(RuleSetScan::missing(), "");
  EXPECT_FALSE(logs.contains("缺少或损坏"));
}

TEST(RuleSetScan, AMissingDirectoryAnswersNothing) {
  TestDir dir;
  EXPECT_EQ(run(RuleSetScan::scan(dir.file("absent"), true)), std::nullopt);
  EXPECT_EQ(RuleSetScan::missing(), "geosite-geolocation-!cn");
  EXPECT_EQ(run(RuleSetScan::scan(dir.file("absent"), false)), std::nullopt);
  EXPECT_EQ(RuleSetScan::missing(), "");
}

TEST(RuleSetScan, TheOverseasFileMustHaveTheShippedLengthAndDigest) {
  TestDir dir;
  const auto path = dir.file("geosite-geolocation-!cn.srs");
  write(path, kValid);
  // Taken from the bytes just written, so each failing case below differs from the passing one in
  // a single argument.
  const auto digest = core::crypto::toHex(core::crypto::sha256(kValid));
  EXPECT_TRUE(run(RuleSetScan::isValidOverseasSrs(path, kValid.size(), digest)));
  EXPECT_FALSE(run(RuleSetScan::isValidOverseasSrs(path, kValid.size() + 1, digest)));
  EXPECT_FALSE(run(RuleSetScan::isValidOverseasSrs(path, kValid.size(), std::string(64, '0'))));
  EXPECT_FALSE(run(RuleSetScan::isValidOverseasSrs(dir.file("absent"), kValid.size(), digest)));
  // This build ships none, so none is trusted.
  EXPECT_FALSE(run(RuleSetScan::isValidOverseasSrs(path)));
}

}  // namespace
}  // namespace zvk::proxy
