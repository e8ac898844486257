// The stand-in's file dialogs and link opener from the app's side of the C
// boundary: answers a test queued or set, and what the runner kept of the calls.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/async/spawn.h"
#include "core/store/test_dir.h"
#include "desktop_plugins.h"
#include "runner/host_channels.h"
#include "runner/plugins.h"

namespace zvk::standin {
namespace {

using Outcome = runner::FileDialogResult::Outcome;
using Launch = runner::UrlPlugin::Launch;

// Runs both sides of the boundary in one process. The runner's loop has a thread of its own, while
// the app's loop turns on the test thread for as long as run needs it. The helpers command and
// state post to the runner's loop and block on a future, so the plugins are not touched from two
// threads at once.
class RunnerOpeners : public ::testing::Test {
 protected:
  void SetUp() override {
    runDir = std::make_unique<RunDirectory>(dir.file("run"));
    host = std::make_unique<RunnerHost>(runnerLoop);
    desktop = std::make_unique<DesktopPlugins>(*host, *runDir, DesktopOptions{});
    channels = std::make_unique<runner::HostChannels>(appIo.get_executor(), host->host());
    // Started last, so the objects above are built before a handler can run.
    serving = std::thread([this] { runnerLoop.run(); });
  }
  void TearDown() override {
    // The app's side goes while the runner's loop still turns. The join comes before the members
    // are destroyed, since the thread uses the loop and its handlers use the host.
    channels.reset();
    work.reset();
    runnerLoop.stop();
    serving.join();
  }
  template <class T>
  T run(Task<T> task) {
    return core::runToEnd(appIo, std::move(task));
  }
  // A test command, as the command-line socket hands it over on the runner's loop.
  CallResult command(const std::string& method, const Json& argument) {
    std::promise<CallResult> done;
    asio::post(runnerLoop, [&] {
      // An empty result means the openers do not know the command. It becomes missingMethod, which
      // the runner.other check below relies on. Capturing by reference holds because the caller
      // waits for the value before it returns.
      done.set_value(desktop->openers().command(method, argument).value_or(CallResult::missingMethod()));
    });
    return done.get_future().get();
  }
  Json state() {
    std::promise<Json> done;
    asio::post(runnerLoop, [&] { done.set_value(desktop->state()); });
    return done.get_future().get();
  }

  core::testing::TestDir dir;
  asio::io_context runnerLoop;
  // Keeps runnerLoop.run from returning while no handler is queued, as between two commands.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(runnerLoop);
  std::unique_ptr<RunDirectory> runDir;
  std::unique_ptr<RunnerHost> host;
  std::unique_ptr<DesktopPlugins> desktop;
  asio::io_context appIo;
  std::unique_ptr<runner::HostChannels> channels;
  std::thread serving;
};

TEST_F(RunnerOpeners, FileDialogsAnswerTheQueuedPathsThenCancel) {
  runner::FileDialogPlugin dialogs(*channels);
  EXPECT_TRUE(command("runner.fileDialog", {{"path", "/home/u/rules.txt"}}).ok());
  EXPECT_TRUE(command("runner.fileDialog", {{"cancel", true}}).ok());
  EXPECT_TRUE(command("runner.fileDialog", {{"path", "/home/u/ZevkaroAccount_08-00-05.png"}}).ok());
  // An empty path, a path that is a number, a cancel that is false, a bare string and null are
  // refused. None of them may add to the queue, or the fourth dialog below would not find it
  // empty.
  for (const Json& bad : {Json{{"path", ""}}, Json{{"path", 3}}, Json{{"cancel", false}}, Json("x"), Json()}) {
    EXPECT_EQ(command("runner.fileDialog", bad).error().code, "bad_command") << bad.dump();
  }

  // Open and save dialogs draw on one queue in order: the first path, the cancel, then the second
  // path, which goes to a save dialog.
  const auto opened = run(dialogs.openFile({.title = "选择可执行文件", .extensions = {"exe", "bat", "cmd", "com"}}));
  EXPECT_EQ(opened.outcome, Outcome::chosen);
  EXPECT_EQ(opened.path, "/home/u/rules.txt");
  EXPECT_EQ(run(dialogs.openFile({.title = "导入规则"})).outcome, Outcome::cancelled);
  const auto saved = run(dialogs.saveFile({.title = "保存账号信息", .extensions = {"png"}, .suggestedName = "ZevkaroAccount_08-00-05.png"}));
  EXPECT_EQ(saved.path, "/home/u/ZevkaroAccount_08-00-05.png");
  EXPECT_EQ(run(dialogs.saveFile({.title = "保存账号信息"})).outcome, Outcome::cancelled) << "nothing queued: a cancel";

  const Json shown = state()["fileDialogs"];
  // Dialogs that ended in a cancel are recorded too, so the four calls give four entries, and
  // indexes 0 and 2 are the two that got a path.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], (Json{{"kind", "open"}, {"title", "选择可执行文件"}, {"extensions", {"exe", "bat", "cmd", "com"}}}));
  EXPECT_EQ(shown[2], (Json{{"kind", "save"}, {"title", "保存账号信息"}, {"extensions", {"png"}},
                            {"suggestedName", "ZevkaroAccount_08-00-05.png"}}));
}

TEST_F(RunnerOpeners, LinksAreOpenedRefusedOrFailedOnCommand) {
  runner::UrlPlugin urls(*channels);
  struct Case {
    const char* mode;
    Launch launch;
    bool canLaunch;
  };
  // The open mode comes last because it stays in force for the launch after the loop.
  const Case cases[] = {{"refuse", Launch::refused, false}, {"fail", Launch::failed, false}, {"open", Launch::opened, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_TRUE(command("runner.links", {{"mode", c.mode}}).ok());
    EXPECT_EQ(run(urls.canLaunch("weixin://")), c.canLaunch);
    EXPECT_EQ(run(urls.open(std::string("tg://socks?server=127.0.0.1&port=7890&m=") + c.mode)), c.launch);
    EXPECT_EQ(state()["linkMode"], c.mode);
  }
  EXPECT_TRUE(run(urls.launch("https://pay.example/order/1")));
  // Invoked on the channel directly, to send a bare string as the argument.
  EXPECT_EQ(run(channels->invoke(runner::kUrlPlugin, "launch", "https://x.example/", std::chrono::seconds(2))).describe(),
            "error bad_argument: no url");
  for (const Json& bad : {Json{{"mode", "ignore"}}, Json{{"mode", 1}}, Json()}) {
    EXPECT_EQ(command("runner.links", bad).error().code, "bad_command") << bad.dump();
  }
  EXPECT_EQ(command("runner.other", nullptr).status(), CallResult::Status::missingMethod) << "not the openers' command";

  const Json s = state();
  // The weixin query and the call without a url appear in neither list. Two bare strings make a
  // JSON array here, as an object would need pairs.
  EXPECT_EQ(s["openedUrls"], (Json{"tg://socks?server=127.0.0.1&port=7890&m=open", "https://pay.example/order/1"}));
  EXPECT_EQ(s["unopenedUrls"],
            (Json{"tg://socks?server=127.0.0.1&port=7890&m=refuse", "tg://socks?server=127.0.0.1&port=7890&m=fail"}));
}

}  // namespace
}  // namespace zvk::standin
