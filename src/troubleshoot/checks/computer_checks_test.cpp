/*
 * Feeds hand-made platform answers to the pure judges of the computer checks and compares status,
 * wording, steps, evidence and fix. Most tests walk a table with one row per kind of input, then
 * add spot checks for details the rows leave out. Only the clock offset test builds a context of
 * dependency results, because the other judges take their answer directly. User-facing sentences
 * are compared literally, so a change of wording in a judge must be repeated here, and evidence
 * compared through dump() pins key order as well.
 */
#include "troubleshoot/checks/computer_checks.h"

#include <gtest/gtest.h>

#include "troubleshoot/checks/testing/fake_check_platform.h"

namespace zvk::troubleshoot::checks::testing {
namespace {

using S = DiagStatus;

using ComputerChecks = FakePlatformTest;

// Maps a missing fix to an empty string, so a table row can expect an action or its absence in one
// field without dereferencing an empty optional.
std::string actionOf(const DiagResult& r) { return r.fix ? r.fix->action : ""; }

// One 204 from either page is enough for normal. Without one, {0, 0} and {200, 503} are both
// abnormal, while -1 in both slots means the check could not be made and is skipped rather than
// blamed on the network.
TEST_F(ComputerChecks, InternetByTheTwoPages) {
  struct Case {
    std::array<int, 2> statuses;
    S status;
    const char* conclusion;
    std::size_t steps;
  };
  const Case cases[] = {
      {{0, 204}, S::normal, "电脑能访问常用网站。", 0},
      {{204, 0}, S::normal, "电脑能访问常用网站。", 0},
      {{0, 0}, S::abnormal, "电脑当前无法访问常用网站。", 2},
      {{200, 503}, S::abnormal, "电脑当前无法访问常用网站。", 2},  // a captive portal answers, but not 204
      {{-1, -1}, S::skipped, "当前连接下暂时无法单独检查电脑网络。", 0},
  };
  for (const auto& c : cases) {
    const auto r = judgeInternet(c.statuses);
    EXPECT_EQ(r.status, c.status) << c.statuses[0] << "," << c.statuses[1];
    EXPECT_EQ(r.conclusion, c.conclusion);
    EXPECT_EQ(r.steps.size(), c.steps);
    // The raw pair is kept as evidence in each outcome, the skipped one included.
    EXPECT_EQ(r.evidence, (Json{{"http_statuses", c.statuses}}));
    EXPECT_FALSE(r.fix);
  }
}

TEST_F(ComputerChecks, OfficialApi) {
  // Reaching the alternate API still counts as normal; only the conclusion and the evidence flag
  // tell it from the main one.
  auto r = judgeBackend({.alternate = true, .available = true, .offsetSeconds = -12});
  EXPECT_EQ(r.status, S::normal);
  EXPECT_EQ(r.conclusion, "主接口暂时连不上，已切换到备用接口。");
  EXPECT_EQ(r.evidence.dump(), R"({"alternate":true,"clock_offset_s":-12})");

  r = judgeBackend({.alternate = false, .available = true, .offsetSeconds = std::nullopt});
  EXPECT_EQ(r.conclusion, "官方接口可以正常连接。");
  // A missing offset stays in the evidence as null instead of dropping the key, a shape that
  // backendClockOffset has to cope with.
  EXPECT_EQ(r.evidence.dump(), R"({"alternate":false,"clock_offset_s":null})");

  r = judgeBackend(api::ServiceDiagnosis::failure());
  EXPECT_EQ(r.status, S::abnormal);
  EXPECT_EQ(r.conclusion, "官方接口和备用接口暂时都连不上。");
  EXPECT_EQ(r.steps, std::vector<std::string>{"确认电脑能正常打开常用网站，然后稍后再试。"});
  // A failure has its own evidence shape without clock_offset_s, so the clock check finds no
  // offset after it.
  EXPECT_EQ(r.evidence.dump(), R"({"reachable":false})");
}

// Five minutes is 300 seconds, inclusive and in both directions: 300 and -300 pass, 301 and -301
// fail. No offset is a skip, not a fault.
TEST_F(ComputerChecks, ClockWithinFiveMinutes) {
  struct Case {
    std::optional<std::int64_t> offset;
    S status;
  };
  const Case cases[] = {{0, S::normal},        {300, S::normal},     {-300, S::normal},
                        {301, S::abnormal},    {-301, S::abnormal},  {86400, S::abnormal},
                        {std::nullopt, S::skipped}};
  for (const auto& c : cases) {
    const auto r = judgeClock(c.offset, fixes);
    // The -1 only labels a failure message for the row without an offset; the judge receives
    // nullopt.
    EXPECT_EQ(r.status, c.status) << c.offset.value_or(-1);
    if (c.status == S::abnormal) {
      EXPECT_EQ(r.conclusion, "电脑时间相差超过 5 分钟，可能导致连接失败。");
      EXPECT_EQ(r.steps, std::vector<std::string>{"打开「日期和时间」，开启「自动设置时间」，再点击「立即同步」。"});
      EXPECT_EQ(actionOf(r), "time");
    } else {
      EXPECT_FALSE(r.fix);
    }
    // Without an offset the evidence is an empty object, not a null entry.
    if (c.offset) EXPECT_EQ(r.evidence, (Json{{"clock_offset_s", *c.offset}}));
    else EXPECT_EQ(r.evidence, Json::object());
  }
  EXPECT_EQ(judgeClock(300, fixes).conclusion, "电脑时间正常。");
  EXPECT_EQ(judgeClock(std::nullopt, fixes).conclusion, "暂未取得用于核对的时间。");
}

// Only a whole number in W2's evidence gets through, so 301 arrives unchanged. Null, 1.5, a
// missing key, a timed-out W2 and no W2 at all give nullopt, which judgeClock turns into a skip.
TEST_F(ComputerChecks, ClockOffsetComesFromTheApiCheck) {
  struct Case {
    std::optional<DiagResult> w2;
    std::optional<std::int64_t> offset;
  };
  const Case cases[] = {
      {resultOf(S::normal, Json{{"alternate", false}, {"clock_offset_s", 301}}), 301},
      {resultOf(S::normal, Json{{"alternate", false}, {"clock_offset_s", nullptr}}), std::nullopt},  // no server time
      {resultOf(S::normal, Json{{"clock_offset_s", 1.5}}), std::nullopt},                            // not whole
      {resultOf(S::abnormal, Json{{"reachable", false}}), std::nullopt},
      {DiagResult::timedOut(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::map<std::string, DiagResult> deps;
    // The last row leaves W2 out of the map, which differs from a W2 that is present but carries
    // no usable offset.
    if (c.w2) deps["W2"] = *c.w2;
    EXPECT_EQ(backendClockOffset(*contextOf(deps)), c.offset);
  }
}

// A state word the judge does not know is treated like "unavailable", so a new platform word
// cannot raise a false alarm. "missing" and "changed" offer a reinstall, while "cannot_start"
// finds the file intact and gives steps only.
TEST_F(ComputerChecks, CoreFileStates) {
  struct Case {
    const char* state;
    S status;
    const char* conclusion;
    std::size_t steps;
    const char* fix;
  };
  const Case cases[] = {
      {"ok", S::normal, "加速程序文件完好，可以启动。", 0, ""},
      {"unavailable", S::skipped, "暂时无法核对加速程序文件或准备独立的版本检查。", 0, ""},
      {"brand_new_word", S::skipped, "暂时无法核对加速程序文件或准备独立的版本检查。", 0, ""},
      {"install_path_unverified", S::skipped, "加速程序文件校验通过，但无法核验管理员模式下运行版本检查所需的安装路径。", 0, ""},
      {"version_busy", S::skipped, "已有加速程序版本检查正在运行，请稍后重新检测。", 0, ""},
      {"cannot_start", S::abnormal, "加速程序文件完好，但 Windows 没让它启动。", 3, ""},
      {"missing", S::abnormal, "加速程序文件可能被安全软件隔离。", 3, "reinstall"},
      {"changed", S::abnormal, "加速程序文件可能被安全软件隔离。", 3, "reinstall"},
  };
  for (const auto& c : cases) {
    // The sizes disagree in each row (100 against 4096), yet "ok" still passes: the verdict
    // follows the state word, and the sizes serve only as evidence.
    const auto r = judgeCoreFile({.expectedSize = 4096, .size = 100, .state = c.state}, fixes);
    EXPECT_EQ(r.status, c.status) << c.state;
    EXPECT_EQ(r.conclusion, c.conclusion) << c.state;
    EXPECT_EQ(r.steps.size(), c.steps) << c.state;
    EXPECT_EQ(actionOf(r), c.fix) << c.state;
  }
  // An unknown word is reported folded, never raw.
  EXPECT_EQ(judgeCoreFile({.expectedSize = 4096, .size = 100, .state = "brand_new_word"}, fixes).evidence.dump(),
            R"({"state":"unavailable","size_bytes":100,"expected_size_bytes":4096})");
  EXPECT_EQ(judgeCoreFile({.expectedSize = std::nullopt, .size = std::nullopt, .state = "missing"}, fixes).steps, quarantineSteps());
}

TEST_F(ComputerChecks, LoopbackSocketError) {
  auto r = judgeLoopback(0, fixes);
  EXPECT_EQ(r.status, S::normal);
  EXPECT_EQ(r.evidence.dump(), R"({"socket_error":0})");

  // The -2 marks a check that could not be made. It is left out of the evidence so that nobody
  // reads it as a real socket error.
  r = judgeLoopback(-2, fixes);
  EXPECT_EQ(r.status, S::skipped);
  EXPECT_EQ(r.conclusion, "暂时无法检查电脑内部通信。");
  EXPECT_EQ(r.evidence, Json::object());

  r = judgeLoopback(10055, fixes);
  EXPECT_EQ(r.status, S::abnormal);
  EXPECT_EQ(r.conclusion, "电脑内部通信失败，加速程序可能无法接收请求。");
  EXPECT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.evidence.dump(), R"({"socket_error":10055})");
  ASSERT_TRUE(r.fix);
  EXPECT_EQ(r.fix->action, "winsock");
  EXPECT_EQ(r.fix->title, "一键修复电脑网络组件");
}

// One confirmed fault is enough even if the other answer is unknown, and occupied is named before
// reserved when both are true. Normal needs both answers to be a definite false; {false, nullopt}
// is only a skip.
TEST_F(ComputerChecks, PortsOccupiedReservedOrUnknown) {
  struct Case {
    std::optional<bool> occupied, reserved;
    S status;
    const char* conclusion;
  };
  const Case cases[] = {
      {true, true, S::abnormal, "加速程序需要的端口被其他程序占用了。"},
      {true, std::nullopt, S::abnormal, "加速程序需要的端口被其他程序占用了。"},
      {false, true, S::abnormal, "加速程序需要的端口已被 Windows 保留。"},
      {std::nullopt, true, S::abnormal, "加速程序需要的端口已被 Windows 保留。"},
      {false, std::nullopt, S::skipped, "暂时无法核实所有端口是否可用。"},
      {std::nullopt, false, S::skipped, "暂时无法核实所有端口是否可用。"},
      {false, false, S::normal, "所需的端口可以使用。"},
  };
  for (const auto& c : cases) {
    const auto r = judgePorts({.occupied = c.occupied, .port = 10793, .reserved = c.reserved}, fixes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.conclusion, c.conclusion);
    EXPECT_EQ(actionOf(r), c.status == S::abnormal ? "port" : "");
    EXPECT_EQ(r.steps.size(), c.status == S::abnormal ? 1u : 0u);
  }
  // Unknown answers appear as null, which keeps "not determined" apart from a confirmed false.
  EXPECT_EQ(judgePorts({.occupied = std::nullopt, .port = std::nullopt, .reserved = false}, fixes).evidence.dump(),
            R"({"port":null,"reserved":false,"occupied":null})");
}

TEST_F(ComputerChecks, SoftwareIsSortedAdvice) {
  // Four keys go in and two come out: the repeated "tencent" is folded, the unknown key is dropped
  // and the rest is sorted. The steps follow the same sorted order.
  auto r = judgeSoftware({"tencent", "clash", "tencent", "not_in_any_table"});
  EXPECT_EQ(r.status, S::abnormal);
  EXPECT_EQ(r.conclusion, "发现正在运行的软件可能影响连接。");
  EXPECT_EQ(r.evidence.dump(), R"({"software":["clash","tencent"]})");
  EXPECT_EQ(r.steps, (std::vector<std::string>{
                         "在任务栏右下角找到Clash，右键退出，然后再重新连接。",
                         "打开腾讯电脑管家的防护记录。如果有本应用的拦截记录，请确认后将加速程序加入信任名单。"}));
  // Running software is only a possible cause, so the finding is abnormal but marked as advice and
  // not as a primary fault.
  EXPECT_FALSE(r.primary);
  EXPECT_TRUE(r.advisory);
  EXPECT_FALSE(r.fix);

  // A list with only unknown keys gives the same result as an empty one, with the flags back at
  // primary and not advisory.
  for (const auto& keys : {std::vector<std::string>{}, std::vector<std::string>{"notepad"}}) {
    r = judgeSoftware(keys);
    EXPECT_EQ(r.status, S::normal);
    EXPECT_EQ(r.conclusion, "没有发现常见的冲突软件。");
    EXPECT_EQ(r.evidence.dump(), R"({"software":[]})");
    EXPECT_TRUE(r.primary);
    EXPECT_FALSE(r.advisory);
  }
}

TEST_F(ComputerChecks, WindowsProxyStates) {
  struct Case {
    const char* word;
    S status;
    // Differs from the input word only for "garbled", which is reported as "unknown" so that an
    // unexpected word never reaches the evidence.
    const char* evidence;
  };
  const Case cases[] = {
      {"conflict", S::abnormal, "conflict"}, {"missing", S::abnormal, "missing"}, {"dead", S::abnormal, "dead"},
      {"invalid", S::abnormal, "invalid"},   {"external", S::skipped, "external"}, {"unknown", S::skipped, "unknown"},
      {"garbled", S::skipped, "unknown"},    {"off", S::normal, "off"},           {"ours", S::normal, "ours"},
  };
  for (const auto& c : cases) {
    const auto r = judgeSystemProxy(c.word, fixes);
    EXPECT_EQ(r.status, c.status) << c.word;
    EXPECT_EQ(r.evidence, (Json{{"state", c.evidence}})) << c.word;
    EXPECT_EQ(actionOf(r), c.status == S::abnormal ? "proxy" : "") << c.word;
  }
  EXPECT_EQ(judgeSystemProxy("conflict", fixes).conclusion, "Windows 正在使用其他软件的代理，浏览器可能无法通过本应用访问网站。");
  EXPECT_EQ(judgeSystemProxy("missing", fixes).conclusion, "Windows 还没使用本应用的代理，浏览器可能打不开网页。");
  EXPECT_EQ(judgeSystemProxy("dead", fixes).conclusion, "Windows 保存的代理现在无法使用，浏览器可能打不开网页。");
  EXPECT_EQ(judgeSystemProxy("dead", fixes).steps,
            std::vector<std::string>{"可以一键修复，也可以在「网络和 Internet → 代理」关闭失效的代理。"});
  EXPECT_EQ(judgeSystemProxy("external", fixes).conclusion, "Windows 使用了其他代理设置。若浏览器打不开网页，请在系统设置中核对。");
  EXPECT_EQ(judgeSystemProxy("garbled", fixes).conclusion, "暂时无法读取 Windows 代理设置。");
  EXPECT_EQ(judgeSystemProxy("ours", fixes).conclusion, "Windows 代理设置正常。");
}

// The order of precedence is driver, conflict, failed start. With {false, true, true} only the
// missing component is named. A conflict alone is advice, since TUN did start; together with a
// failed start it becomes a primary fault.
TEST_F(ComputerChecks, TunFindingsAndTheirAdviceFlags) {
  struct Case {
    bool driver, conflict, failed;
    S status;
    const char* conclusion;
    bool primary, advisory;
  };
  const Case cases[] = {
      {true, false, false, S::normal, "TUN增强模式所需组件正常。", true, false},
      {false, false, false, S::abnormal, "TUN增强模式需要的组件丢失或损坏。", true, false},
      {false, true, true, S::abnormal, "TUN增强模式需要的组件丢失或损坏。", true, false},
      {true, true, false, S::abnormal, "发现其他软件正在使用虚拟网卡，可能与TUN增强模式冲突。", false, true},
      {true, true, true, S::abnormal, "发现其他软件正在使用虚拟网卡，可能与TUN增强模式冲突。", true, false},
      {true, false, true, S::abnormal, "Windows 未能启动TUN增强模式。", true, false},
  };
  for (const auto& c : cases) {
    const auto r = judgeTun(WindowsTunResult{.conflict = c.conflict, .driver = c.driver, .failed = c.failed}, fixes);
    EXPECT_EQ(r.status, c.status) << c.conclusion;
    EXPECT_EQ(r.conclusion, c.conclusion);
    EXPECT_EQ(r.primary, c.primary) << c.conclusion;
    EXPECT_EQ(r.advisory, c.advisory) << c.conclusion;
    // The evidence keeps all three flags, although the conclusion names just one cause.
    EXPECT_EQ(r.evidence, (Json{{"driver", c.driver}, {"conflicting_adapter", c.conflict}, {"startup_failed", c.failed}}));
    if (c.status == S::abnormal) {
      EXPECT_EQ(r.steps, std::vector<std::string>{"退出其他加速软件后重试，或切回智能代理继续使用。"});
      EXPECT_EQ(actionOf(r), "smartMode");
    }
  }
  EXPECT_EQ(judgeTun(std::nullopt, fixes).conclusion, "暂时无法检查TUN增强模式。");
  EXPECT_EQ(tunOffResult().conclusion, "未开启TUN增强模式。");
}

}  // namespace
}  // namespace zvk::troubleshoot::checks::testing
