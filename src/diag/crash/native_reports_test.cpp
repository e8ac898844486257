/*
 * Drives NativeReports through real files in a temporary directory and looks at its two outputs:
 * the crash-report events captured by the hub and the client-log reports handed to the post
 * callback. The file tests write what the runner would leave behind, call a report function, then
 * mostly check the output and whether the file is gone. The activation setting lives in the
 * fixture, so a test can follow it across several simulated starts. The feedback filter takes no
 * file and is called directly with an event.
 */
#include "diag/crash/native_reports.h"

#include <gtest/gtest.h>

#include <fstream>

#include "diag/testing/captured_hub.h"

namespace zvk::diag {
namespace {

// The context lambdas capture this fixture, so posted_ and activation_ show directly what
// NativeReports posted and stored. SetUp must install the context before a test calls any report
// function.
class NativeReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keep tests that run in parallel processes out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() /
           ("zvk_native_" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted earlier run with the same process id may have left, since a stale
    // file would be reported.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Sentry::init(hub_.options());
    NativeReportContext c;
    c.runDirectory = [this] { return dir_; };
    c.identity = {"2.0.0", "zevkaro@2.0.0+5", "5", "0123456789ab"};
    c.crashIdentity = [](const Json& f) {
      ReleaseIdentity crash;
      crash.version = f.value("build_version", "unknown");
      crash.release = "zevkaro@" + crash.version;
      crash.commit = ReleaseIdentity::shortCommit(f["build_id"]);
      return crash;
    };
    c.appVersion = "2.0.0";
    c.post = [this](Json report) { posted_.push_back(std::move(report)); };
    c.activation = [this] { return activation_; };
    c.setActivation = [this](Json value) { activation_ = std::move(value); };
    c.connectionFields = [] { return Json{{"node_enable_tun", true}, {"proxy_mode", 1}}; };
    NativeReports::setContext(std::move(c));
  }
  void TearDown() override {
    Sentry::close();
    // The installed lambdas hold a pointer to this fixture, so they are replaced before it is
    // destroyed.
    NativeReports::setContext({});
    std::filesystem::remove_all(dir_);
  }
  void write(const char* name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  bool exists(const char* name) const { return std::filesystem::exists(dir_ / name); }
  std::vector<Json> events() const { return hub_.items("event"); }

  testing::CapturedHub hub_;
  std::filesystem::path dir_;
  std::vector<Json> posted_;
  Json activation_;
};

// A usable crash file must give one fatal event and one report, with version and commit taken from
// the crashed build's fields and not from the running 2.0.0 build.
TEST_F(NativeReportsTest, CrashFilesBecomeOneFatalEventAndOneReport) {
  struct Case {
    const char* name;
    Json file;
    Json tags;  // the subset checked
    Json fingerprint;
  };
  // In the first case the 40-character build id is cut to 12 characters and the driver module
  // yields a fingerprint. In the second, the code lacks its 0x prefix and becomes 0x00000000,
  // whose description is the code itself, while missing fields turn into "unknown" or -1. Its
  // nullptr fingerprint means that the event must have none.
  const Case cases[] = {
      {"gpu driver",
       {{"exception_code", "0xc0000005"}, {"module_name", "nvwgf2umx.dll"}, {"module_offset", "0x1a2b"},
        {"build_id", std::string(40, 'c')}, {"build_version", "1.9.0"}, {"phase", "running"}, {"uptime_sec", 12},
        {"timestamp", 1700000000}, {"extra", "dropped"}},
       {{"exception_desc", "ACCESS_VIOLATION（非法内存访问）"}, {"gpu_driver_crash", "1"}, {"crash_uptime_sec", "12"},
        {"app_version", "1.9.0"}, {"build_commit", "cccccccccccc"}, {"crash_phase", "running"}},
       {"native_win32_gpu_driver", "nvwgf2umx.dll", "0xc0000005"}},
      {"unprefixed code, no uptime",
       {{"exception_code", "c0000005"}, {"module_name", "app.so"}},
       {{"exception_code", "0x00000000"}, {"exception_desc", "0x00000000"}, {"faulting_module", "unknown"},
        {"crash_uptime_sec", "-1"}, {"gpu_driver_crash", "0"}, {"app_version", "unknown"}, {"build_commit", "unknown"},
        {"crash_phase", "unknown"}},
       nullptr},
  };
  for (const auto& c : cases) {
    hub_.sent->clear();
    posted_.clear();
    write(NativeReports::kCrashFile, c.file.dump());
    NativeReports::reportNativeCrashIfNeeded();
    EXPECT_FALSE(exists(NativeReports::kCrashFile)) << c.name;
    ASSERT_EQ(events().size(), 1u) << c.name;
    const auto event = events()[0];
    EXPECT_EQ(event["level"], "fatal") << c.name;
    EXPECT_EQ(event["tags"]["crash_type"], "native_win32") << c.name;
    // Only the listed tags are compared, so further tags on the event do not fail the case.
    for (const auto& [k, v] : c.tags.items()) EXPECT_EQ(event["tags"][k], v) << c.name << " " << k;
    // A missing fingerprint reads as null here, which is what the second case expects.
    EXPECT_EQ(event.value("fingerprint", Json()), c.fingerprint) << c.name;
    EXPECT_FALSE(event["contexts"]["native_crash"].contains("extra")) << c.name;
    ASSERT_EQ(posted_.size(), 1u) << c.name;
    EXPECT_EQ(posted_[0]["type"], "native_crash");
    EXPECT_EQ(posted_[0]["tags"]["crash_timestamp"], c.file.contains("timestamp") ? "1700000000" : "0") << c.name;
  }
  // A file over 8 KB stays untouched and unreported; a broken one is deleted without a report.
  hub_.sent->clear();
  posted_.clear();
  // Leading spaces are valid JSON, so the 9218 bytes can only be refused for exceeding the
  // 8192-byte limit, not for their content.
  write(NativeReports::kCrashFile, std::string(9 * 1024, ' ') + "{}");
  NativeReports::reportNativeCrashIfNeeded();
  EXPECT_TRUE(exists(NativeReports::kCrashFile));
  // Opening the stream truncates, so this replaces the oversized file that was left in place.
  write(NativeReports::kCrashFile, "[1, 2");
  NativeReports::reportNativeCrashIfNeeded();
  EXPECT_FALSE(exists(NativeReports::kCrashFile));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(posted_.empty());
}

// Totals and operation counts must cover all 25 entries, while the context carries only the last
// 20.
TEST_F(NativeReportsTest, IoDiagnosticsKeepTheLastTwentyLinesScrubbed) {
  std::string text;
  // Multiples of 3 from 0 to 24 give 9 renames, leaving 16 writes. The blank line after each entry
  // must not count, hence a total of 25. Entry 7 carries the fallback mark and lies within the
  // last 20.
  for (int i = 0; i < 25; ++i) {
    text += "op=" + std::string(i % 3 ? "write" : "rename") + " path=C:\\Users\\bob\\f" + std::to_string(i) +
            (i == 7 ? " fallback=1" : "") + "\n\n";
  }
  write(NativeReports::kIoDiagFile, text);
  NativeReports::reportNativeIoDiagIfNeeded();
  EXPECT_FALSE(exists(NativeReports::kIoDiagFile));
  ASSERT_EQ(events().size(), 1u);
  const auto event = events()[0];
  EXPECT_EQ(event["message"]["formatted"], "native_io_diag: write×16");
  EXPECT_EQ(event["tags"]["io_diag_total"], "25");
  EXPECT_EQ(event["tags"]["io_diag_fallback"], "true");
  const auto& context = event["contexts"]["native_io_diag"];
  EXPECT_EQ(context["recent_lines"].size(), 20u);
  EXPECT_EQ(context["op_counts"], (Json{{"rename", 9}, {"write", 16}}));
  // Searches the raw captured envelope, so the user name may not survive in any field of it.
  EXPECT_EQ(hub_.sent->front().find("bob"), std::string::npos);
  ASSERT_EQ(posted_.size(), 1u);
  // Entries 5 to 24 are kept, so the oldest is f5, and 5 % 3 is 2, which makes it a write.
  EXPECT_EQ(posted_[0]["context"]["recent_lines"][0], "op=write path=C:\\Users\\[redacted]\\f5");
}

// Plays several starts in a row; activation_ carries over from one call to the next, so the order
// of the steps matters.
TEST_F(NativeReportsTest, SafeModeIsReportedOncePerActivation) {
  EXPECT_FALSE(NativeReports::reportWindowsSafeModeIfNeeded());
  // The spaces and newline around the reason must be trimmed, as the stored reason_key shows.
  write(NativeReports::kSafeModeFlag, " gpu_driver_crash \n");
  EXPECT_TRUE(NativeReports::reportWindowsSafeModeIfNeeded());
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0]["context"]["rendering_mode"], "skia_compat");
  EXPECT_EQ(activation_["reason_key"], "gpu_driver_crash");
  // The runner keeps starting in the same mode with the same version: reported before.
  write(NativeReports::kSafeModeFlag, "gpu_driver_crash");
  // The result stays true because a flag was found, even though nothing new is posted; the flag
  // file is still deleted.
  EXPECT_TRUE(NativeReports::reportWindowsSafeModeIfNeeded());
  EXPECT_EQ(posted_.size(), 1u);
  EXPECT_FALSE(exists(NativeReports::kSafeModeFlag));
  // A start outside safe mode: survived is not reported for a GPU activation, and the setting clears.
  NativeReports::reportSoftwareRenderingSurvivedIfNeeded(false);
  EXPECT_TRUE(activation_.is_null());
  EXPECT_EQ(posted_.size(), 1u);

  // The text before the colon becomes the reason and the number after it the crash_count, merged
  // into the connection fields. The earlier activation was cleared, so this one is posted.
  write(NativeReports::kSafeModeFlag, "consecutive_crashes:3");
  EXPECT_TRUE(NativeReports::reportWindowsSafeModeIfNeeded());
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[1]["reason"], "consecutive_crashes");
  EXPECT_EQ(posted_[1]["context"]["conn_snapshot"], (Json{{"crash_count", 3}, {"node_enable_tun", true}, {"proxy_mode", 1}}));
  // Must leave the activation in place as well, because the next call still needs it to report the
  // survival.
  NativeReports::reportSoftwareRenderingSurvivedIfNeeded(true);  // still in safe mode: nothing
  EXPECT_EQ(posted_.size(), 2u);
  NativeReports::reportSoftwareRenderingSurvivedIfNeeded(false);
  ASSERT_EQ(posted_.size(), 3u);
  EXPECT_EQ(posted_[2]["type"], "software_rendering_survived");
  EXPECT_EQ(posted_[2]["tags"]["activated_version"], "2.0.0");
  EXPECT_EQ(NativeReports::reasonKey(""), "d3d11_unavailable");
}

// Covers 2000 nested arrays, bytes that are not UTF-8, a bare null and fields of the wrong type.
// Both report functions are noexcept, so an exception escaping them would end the test process.
TEST_F(NativeReportsTest, HostileFilesNeverThrow) {
  const std::string files[] = {std::string(2000, '[') + std::string(2000, ']'), "\xff\xfe{\"a\":1}", "null",
                               R"({"exception_code": 5, "module_name": ["x"], "timestamp": "1", "uptime_sec": 1e99})"};
  for (const auto& f : files) {
    write(NativeReports::kCrashFile, f);
    EXPECT_NO_THROW(NativeReports::reportNativeCrashIfNeeded());
    // None of the inputs holds a newline, so this forms a single log line of more than 1 MiB.
    write(NativeReports::kIoDiagFile, f + std::string(1 << 20, 'x'));
    EXPECT_NO_THROW(NativeReports::reportNativeIoDiagIfNeeded());
  }
  SentryHint hint;
  // An event without a feedback context yields no event at all.
  EXPECT_FALSE(NativeReports::filterSentryFeedback({{"type", "feedback"}}, hint, {}, "1"));
}

// The filter builds a reduced event: user, breadcrumbs, the feedback url and the device context
// disappear, and the caller's tags give way to version and commit.
TEST_F(NativeReportsTest, FeedbackKeepsOnlyWhatTheServiceNeeds) {
  SentryHint hint;
  // An attachment travels in the hint and not in the event, so the filter has to empty that list
  // too.
  hint.attachments.push_back({"shot.png", "image/png", "x", false});
  Json event = {{"event_id", "e"}, {"timestamp", 1.5}, {"platform", "native"}, {"user", {{"id", 1}}},
                {"tags", {{"user_id", "1"}}}, {"breadcrumbs", Json::array()},
                {"contexts", {{"device", {}}, {"feedback", {{"message", "m"}, {"contact_email", "a@b.c"}, {"url", "u"},
                                                            {"associated_event_id", "id"}}}}}};
  const auto out = *NativeReports::filterSentryFeedback(event, hint, {"2.0.0", "zevkaro@2.0.0", "200", "0123456789ab"}, "2.0.0");
  EXPECT_TRUE(hint.attachments.empty());
  // Compares the whole object, so a field that slips through fails the test just as a missing one
  // does. The type is expected although the input had none.
  EXPECT_EQ(out, (Json{{"event_id", "e"}, {"timestamp", 1.5}, {"type", "feedback"}, {"release", "zevkaro@2.0.0"},
                       {"dist", "200"}, {"tags", {{"app_version", "2.0.0"}, {"build_commit", "0123456789ab"}}},
                       {"platform", "native"},
                       {"contexts", {{"os", {{"name", "windows"}}},
                                     {"feedback", {{"message", "m"}, {"contact_email", "a@b.c"}, {"associated_event_id", "id"}}}}}}));
}

}  // namespace
}  // namespace zvk::diag
