#include "cli_socket.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "core/store/test_dir.h"
#include "runner_test_support.h"

namespace zvk::standin {
namespace {

class CliSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir.path().c_str(), 0755);
    server = std::make_unique<CliServer>(loop.get_executor(), dir.file("cli.sock"),
                                         [this](std::string method, Json argument) -> Task<runner::CallResult> {
                                           ++served;
                                           co_return runner::CallResult::reply({{"method", method}, {"argument", argument}});
                                         });
    serving = std::thread([this] { loop.run(); });
  }
  void TearDown() override {
    asio::post(loop, [this] { server.reset(); });
    work.reset();
    serving.join();
  }
  // What the front end prints when it runs as `uid` (output and exit code).
  std::pair<std::string, int> frontEndAs(uid_t uid, const std::string& method) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const bool switchUser = uid != ::geteuid();
    std::string program = ZVK_RUNNER_PROGRAM;
    if (switchUser) {
      // The build tree may sit under a home the other user cannot enter: run a copy from the open test folder.
      program = dir.file("zevkaro-runner");
      std::filesystem::copy_file(ZVK_RUNNER_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
      ::chmod(program.c_str(), 0755);
    }
    std::vector<std::string> args{program, "cli", method, "--run-dir", dir.path()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls before exec.
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      if (switchUser && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
      ::execv(argv[0], argv.data());
      ::_exit(4);
    }
    ::close(fds[1]);
    return testing::collect(fds[0], pid);
  }

  core::testing::TestDir dir;
  asio::io_context loop;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(loop);
  std::unique_ptr<CliServer> server;
  std::thread serving;
  std::atomic<int> served{0};
};

TEST_F(CliSocket, TheSocketIsOwnerOnlyAndSameUserPeersAreServed) {
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("cli.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto [out, code] = frontEndAs(::geteuid(), "cliGetAppInfo");
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(Json::parse(out), (Json{{"method", "cliGetAppInfo"}, {"argument", nullptr}}));
  EXPECT_EQ(cliCall(dir.file("cli.sock"), "cliConnectNode", R"({"node_id":7})")["reply"]["argument"], R"({"node_id":7})");
}

TEST_F(CliSocket, APeerOfAnotherUserIsRefusedBeforeTheAppHearsOfIt) {
  EXPECT_FALSE(CliServer::admits(65534, 0));
  EXPECT_TRUE(CliServer::admits(1000, 1000));
  if (::geteuid() != 0) GTEST_SKIP() << "running a peer as another user needs root";
  // Open the socket file itself so that only the peer check stands in the way.
  ASSERT_EQ(::chmod(dir.file("cli.sock").c_str(), 0666), 0);
  const auto [out, code] = frontEndAs(65534, "cliGetAppInfo");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "zevkaro-runner cli: forbidden\n");
  EXPECT_EQ(served, 0);
}

TEST_F(CliSocket, ABadRequestLineGetsAClearError) {
  asio::io_context io;
  asio::local::stream_protocol::socket socket(io);
  socket.connect(asio::local::stream_protocol::endpoint(dir.file("cli.sock")));
  asio::write(socket, asio::buffer(std::string("[1,2]\n")));
  std::string line;
  asio::read_until(socket, asio::dynamic_buffer(line), '\n');
  EXPECT_EQ(Json::parse(line), (Json{{"ok", false}, {"error", "bad_request"}}));
  EXPECT_EQ(served, 0);
}

}  // namespace
}  // namespace zvk::standin
