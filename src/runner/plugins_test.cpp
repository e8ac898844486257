// The file dialogs and the link opener over the in-process runner: what each
// answer of the runner reads as, and what the app sends.
#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "runner/plugins.h"
#include "runner/testing/fake_channels.h"

namespace zvk::runner {
namespace {

using Outcome = FileDialogResult::Outcome;
using Launch = UrlPlugin::Launch;

// Runs each plug-in call to its end on a virtual clock against FakeChannels, so the cases that
// never answer reach their time-out without a real wait. The members are built in the order
// declared: scopedClock takes clock, so clock has to come before it.
class PluginsTest : public ::testing::Test {
 protected:
  template <class T>
  T run(Task<T> task) {
    return clock.run(io, std::move(task));
  }
  // Answers the method as `answer` says: a reply, or a fault ({"error": ...}, {"hang": true}, ...).
  void answer(const char* channel, const char* method, const Json& answer) {
    // Send looks for a fault on each call, so one left from the previous case would still apply to
    // this one. Replies are not cleared; a new one replaces the old for the same method.
    fake.clearFaults();
    // The key "fault" marks a fault, so a plain reply in the tables must not use it. The object
    // {"path": "/x"} has no such key and goes out as an ordinary reply.
    if (answer.is_object() && answer.contains("fault")) {
      fake.fault(channel, method, *MethodFault::fromJson(answer["fault"]));
    } else {
      fake.reply(channel, method, answer);
    }
  }

  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scopedClock{clock};
  FakeChannels fake;
};

// Both dialogs share one parse, so every case runs through each of them and must give the same
// outcome.
TEST_F(PluginsTest, FileDialogsGiveAPathACancelOrAFailure) {
  FileDialogPlugin dialogs(fake);
  struct Case {
    const char* name;
    Json answer;
    Outcome outcome;
    std::string path;
  };
  // The empty path and the object are successful replies that must still read as failures; only
  // null is a cancel. The last three rows fail in the call itself.
  const Case cases[] = {
      {"chosen", "/home/u/rules.txt", Outcome::chosen, "/home/u/rules.txt"},
      {"cancelled", nullptr, Outcome::cancelled, ""},
      {"empty path", "", Outcome::failed, ""},
      {"not a path", {{"path", "/x"}}, Outcome::failed, ""},
      {"runner error", {{"fault", {{"error", {{"code", "E_DIALOG"}, {"message", "no display"}}}}}}, Outcome::failed, ""},
      {"missing", {{"fault", {{"missing", true}}}}, Outcome::failed, ""},
      {"never answers", {{"fault", {{"hang", true}}}}, Outcome::failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* method : {"openFile", "saveFile"}) {
      answer(kFileDialogPlugin, method, c.answer);
      const FileDialogRequest request{.title = "选择规则文件", .extensions = {"txt", "list"}};
      const auto start = clock.now();
      const auto result = run(method == std::string("openFile") ? dialogs.openFile(request) : dialogs.saveFile(request));
      EXPECT_EQ(result.outcome, c.outcome) << method;
      EXPECT_EQ(result.path, c.path) << method;
      // The error text must be present exactly when the outcome is failed: a cancel carries none.
      EXPECT_EQ(result.error.empty(), c.outcome != Outcome::failed) << method;
      // Measured on the virtual clock, this bounds the hanging case: the call has to give up
      // within the 30 minutes of kDialogWait.
      EXPECT_LE(clock.now() - start, FileDialogPlugin::kDialogWait);
    }
  }
  EXPECT_EQ(FileDialogPlugin::parse(CallResult::failure("E_DIALOG", "no display")).error, "error E_DIALOG: no display");

  // What the runner is asked: the save dialog alone proposes a name.
  fake.clearFaults();
  fake.reply(kFileDialogPlugin, "saveFile", "/home/u/ZevkaroAccount_08-00-05.png");
  const auto saved = run(dialogs.saveFile(
      {.title = "保存账号信息", .extensions = {"png"}, .suggestedName = "ZevkaroAccount_08-00-05.png", .initialDirectory = "/home/u"}));
  EXPECT_TRUE(saved.chosen());
  const auto calls = fake.callsOf("saveFile");
  EXPECT_EQ(calls.back().argument, (Json{{"title", "保存账号信息"}, {"extensions", {"png"}},
                                         {"suggestedName", "ZevkaroAccount_08-00-05.png"}, {"initialDirectory", "/home/u"}}));
  EXPECT_EQ(calls.back().timeout, FileDialogPlugin::kDialogWait);
  // The last openFile call comes from the table above, from the case that never answers; it is
  // listed because the fake records a call before answering it. The exact match also proves that
  // an open request carries neither suggestedName nor an empty initialDirectory.
  EXPECT_EQ(fake.callsOf("openFile").back().argument, (Json{{"title", "选择规则文件"}, {"extensions", {"txt", "list"}}}));
}

// Checks that open() keeps three outcomes apart while launch() and canLaunch() reduce them to a
// boolean. The text "yes" is no boolean, so it counts as failed and not as opened.
TEST_F(PluginsTest, ALinkIsOpenedRefusedOrFailed) {
  UrlPlugin urls(fake);
  struct Case {
    const char* name;
    Json answer;
    Launch launch;
    bool canLaunch;
  };
  const Case cases[] = {
      {"opened", true, Launch::opened, true},
      {"refused", false, Launch::refused, false},
      {"not a boolean", "yes", Launch::failed, false},
      {"runner error", {{"fault", {{"error", {{"code", "E_LAUNCH"}, {"message", "no handler"}}}}}}, Launch::failed, false},
      {"missing", {{"fault", {{"missing", true}}}}, Launch::failed, false},
      {"never answers", {{"fault", {{"hang", true}}}}, Launch::failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(kUrlPlugin, "launch", c.answer);
    EXPECT_EQ(run(urls.open("tg://socks?server=127.0.0.1&port=7890")), c.launch);
    EXPECT_EQ(run(urls.launch("https://help.example/")), c.launch == Launch::opened);
    // Sets the same answer for the second method, and clears the "launch" fault on the way, so the
    // launch checks have to come first.
    answer(kUrlPlugin, "canLaunch", c.answer);
    EXPECT_EQ(run(urls.canLaunch("weixin://")), c.canLaunch);
  }
  // The first recorded "launch" is the open() call of the first row; launch() sends the same
  // method name afterwards with another link.
  EXPECT_EQ(fake.callsOf("launch").front().argument, (Json{{"url", "tg://socks?server=127.0.0.1&port=7890"}}));
  EXPECT_EQ(fake.callsOf("launch").front().timeout, UrlPlugin::kLaunchWait);
}

}  // namespace
}  // namespace zvk::runner
