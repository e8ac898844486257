/*
 * Drives the process-wide NetDiagnosticLog against a real file in a temporary folder and compares
 * the text that lands there. Because the log is static, the fixture resets it before and after a
 * test, and a test must call init before its lines reach the file. Expected texts are compared
 * without their time stamps, while the trimming tests prepare a file of a chosen size first and
 * then look at what init and later lines leave of it. The last test replaces the table of system
 * tools, so no real program is started.
 */
#include "diag/net_diagnostic_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/process/system_tools.h"
#include "core/util/text.h"

namespace zvk::diag {
namespace {

class NetDiagnosticLogTest : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so parallel runs don't share a file.
  // The "sub" level is left uncreated, which makes init create the missing parents itself.
  void SetUp() override {
    NetDiagnosticLog::resetForTests();
    dir_ = std::filesystem::temp_directory_path() / ("zvk_netdiag_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    file_ = dir_ / "sub" / "ui_net_diag.txt";
    // The source adds one item and then throws. The expected environment lines still show
    // apiRootUrl, so items gathered before a failure must be kept.
    NetDiagnosticLog::setEnvironmentSource([](std::vector<std::string>& items) {
      items.push_back("apiRootUrl=https://a.example");
      throw std::runtime_error("no more");
    });
  }
  void TearDown() override {
    NetDiagnosticLog::resetForTests();
    std::filesystem::remove_all(dir_);
  }
  std::string content() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The lines without their time stamps.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& line : core::text::split(content(), '\n')) {
      if (line.empty()) continue;
      out.push_back(line.starts_with("[20") ? line.substr(22) : line);
    }
    return out;
  }

  core::VirtualClock clock_;
  // Declared after clock_, so it is destroyed first and never refers to a dead clock.
  core::ScopedClock scoped_{clock_};
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

TEST_F(NetDiagnosticLogTest, LinesMarkersAndPlaceholders) {
  EXPECT_EQ(NetDiagnosticLog::getFilePath(), "");
  EXPECT_EQ(NetDiagnosticLog::readAll(), "（诊断日志未初始化）");
  NetDiagnosticLog::logInfo("dropped before init");
  NetDiagnosticLog::init(file_);
  // Status, error and note are all absent here, and the line must end after the address with no
  // empty placeholders. The next call fills all three.
  NetDiagnosticLog::logRequestError("GET", "/user/app", "https://a.example", std::nullopt, std::nullopt, "");
  NetDiagnosticLog::logRequestError("POST", "/x", "https://b", "boom", 502, "非200状态码");
  NetDiagnosticLog::logCloudApiFetch("primary", "u", true);
  NetDiagnosticLog::logRaceProbe();
  NetDiagnosticLog::logInfo("node_drift: a, action=request_restart");
  EXPECT_EQ(texts(), (std::vector<std::string>{"===== 应用启动 =====", "[环境] platform=Windows, apiRootUrl=https://a.example",
                                               "[请求异常] GET https://a.example/user/app",
                                               "[请求异常] POST https://b/x status=502 err=boom (非200状态码)",
                                               "[云端引导/primary] u 成功 ", "[竞速探测] 无胜出者",
                                               "[信息] node_drift: a, action=request_restart"}));
  const auto first = core::text::split(content(), '\n')[0];
  // Sizes are bytes on both sides, so the Chinese heading adds the same amount to each and the
  // difference is exactly the 22 of the stamp.
  EXPECT_TRUE(first.size() == 22 + std::string("===== 应用启动 =====").size() && first[0] == '[' && first[20] == ']')
      << first;
  EXPECT_EQ(NetDiagnosticLog::readAll(), content());

  std::filesystem::remove(file_);
  EXPECT_EQ(NetDiagnosticLog::readAll(), "（暂无诊断日志）");
  NetDiagnosticLog::clear();  // a missing file still gets the clearing lines
  EXPECT_EQ(texts(), (std::vector<std::string>{"===== 日志已清空 =====", "[环境] platform=Windows, apiRootUrl=https://a.example"}));
}

TEST_F(NetDiagnosticLogTest, TrimsToTheNewestCharactersAtALineStart) {
  std::filesystem::create_directories(file_.parent_path());
  std::string old;
  while (old.size() < 100'000) old += "old line " + std::to_string(old.size()) + "\n";
  old.resize(100'000);
  { std::ofstream(file_, std::ios::binary) << old; }
  NetDiagnosticLog::init(file_);
  const auto text = content();
  ASSERT_TRUE(text.starts_with(std::string(NetDiagnosticLog::kTrimMarker) + "\n"));
  const auto kept = text.substr(std::string(NetDiagnosticLog::kTrimMarker).size() + 1);
  // Mirrors the expected cut: go back kKeepChars from the end, then forward past the next line
  // feed, so that the kept part opens with a whole line.
  const auto start = old.find('\n', old.size() - NetDiagnosticLog::kKeepChars) + 1;
  EXPECT_TRUE(kept.starts_with(old.substr(start))) << kept.substr(0, 40);
  EXPECT_LE(old.size() - start, NetDiagnosticLog::kKeepChars);
  EXPECT_NE(kept.find("===== 应用启动 ====="), std::string::npos);

  // Lines keep coming in order across the trims they cause.
  for (int i = 0; i < 3000; ++i) NetDiagnosticLog::logInfo("line " + std::to_string(i) + std::string(20, 'x'));
  const auto lines = texts();
  // Trims remove the oldest lines, so the first number found is unknown and is accepted as it is.
  // From there each must be one higher than the last; stoi stops at the "x" padding.
  int last = -1;
  for (const auto& line : lines) {
    if (!line.starts_with("[信息] line ")) continue;
    const int n = std::stoi(line.substr(std::string("[信息] line ").size()));
    if (last >= 0) {
      EXPECT_EQ(n, last + 1);
    }
    last = n;
  }
  EXPECT_EQ(last, 2999);
  // The slack of 100 bytes is more than one of these lines, which take at most 61 bytes with stamp
  // and line feed.
  EXPECT_LE(std::filesystem::file_size(file_), 81920u + 100);
}

TEST_F(NetDiagnosticLogTest, MostlyChineseFilesAreMeasuredInCharacters) {
  std::filesystem::create_directories(file_.parent_path());
  std::string text;
  while (text.size() < 90'000) text += "中文日志行\n";  // 90 KB, 18,000 characters
  { std::ofstream(file_, std::ios::binary) << text; }
  NetDiagnosticLog::init(file_);
  EXPECT_TRUE(content().starts_with(text));
  // When the only line feed after the cut is the last character, the cut stays mid-line.
  std::filesystem::remove(file_);
  std::string one(70'000, 'a');
  one += "\n";
  { std::ofstream(file_, std::ios::binary) << std::string(20'000, 'b') << one; }
  // The file has 90,001 characters and the cut falls among the "a"s. Moving on to the line feed
  // would leave nothing, so 61,439 "a"s and the line feed stay, 61,440 characters in all.
  NetDiagnosticLog::resetForTests();
  NetDiagnosticLog::init(file_);
  EXPECT_TRUE(content().starts_with(std::string(NetDiagnosticLog::kTrimMarker) + "\n" + std::string(61439, 'a') + "\n["));
}

TEST_F(NetDiagnosticLogTest, AWideFileTooShortToCutIsNotReadAgainWithEveryLine) {
  std::filesystem::create_directories(file_.parent_path());
  // One line is 16 bytes but 6 characters, so 5,625 of them reach 90,000 bytes while staying below
  // kKeepChars characters.
  std::string text;
  while (text.size() < 90'000) text += "中文日志行\n";  // over the bound in bytes, 33,750 characters
  { std::ofstream(file_, std::ios::binary) << text; }
  NetDiagnosticLog::init(file_);
  EXPECT_TRUE(content().starts_with(text));
  const auto readsAfterInit = NetDiagnosticLog::fullReads();
  EXPECT_EQ(readsAfterInit, 1);
  std::string chinese;
  for (int i = 0; i < 30; ++i) chinese += "网";
  // With about 61 characters a line, the file grows from 33,750 to roughly 94,600 characters, so
  // by then a cut has something to remove.
  for (int i = 0; i < 1000; ++i) NetDiagnosticLog::logInfo(chinese + std::to_string(i));
  // Once the estimate restarts from the file's characters it passes the bound
  // again only when there is enough to cut: one read, and that one trims.
  EXPECT_LE(NetDiagnosticLog::fullReads() - readsAfterInit, 1);
  const auto now = content();
  EXPECT_TRUE(now.starts_with(std::string(NetDiagnosticLog::kTrimMarker) + "\n")) << now.substr(0, 60);
  EXPECT_NE(now.find("] [信息] " + chinese + "999\n"), std::string::npos);
}

TEST_F(NetDiagnosticLogTest, OpensInNotepadWithTheFileAsItsOnlyArgument) {
  auto tools = std::make_shared<core::SystemToolTable>();
  core::SystemTools::install(tools);
  asio::io_context io;
  EXPECT_FALSE(core::runToEnd(io, NetDiagnosticLog::openInSystem()));
  NetDiagnosticLog::init(file_);
  std::filesystem::remove(file_);
  EXPECT_FALSE(core::runToEnd(io, NetDiagnosticLog::openInSystem()));  // no notepad in the system folder
  tools->set("notepad.exe", {});
  EXPECT_TRUE(core::runToEnd(io, NetDiagnosticLog::openInSystem()));
  // The start that failed for want of notepad is recorded as well; the call made before init never
  // got as far as the table.
  ASSERT_EQ(tools->calls().size(), 2u);
  EXPECT_EQ(tools->calls()[1].program, "notepad.exe");
  EXPECT_EQ(tools->calls()[1].arguments, std::vector<std::string>{file_.string()});
  // The file was removed above, so opening has to create it again with the placeholder, which
  // carries no stamp or line feed.
  EXPECT_EQ(content(), "（暂无诊断日志）");
  // The installed table is shared by the process and would otherwise stay in force for later
  // tests.
  core::SystemTools::install(nullptr);
}

}  // namespace
}  // namespace zvk::diag
