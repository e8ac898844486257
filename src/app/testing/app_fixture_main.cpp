// The start-up on the web surface with an in-process runner, for the browser
// tests: `--fail-init TEXT` makes the global start fail with that error.
//   zvk_app_fixture [--fail-init TEXT] [--seconds N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/app_startup.h"
#include "core/async/spawn.h"
#include "runner/testing/fake_channels.h"
#include "ui/nav/route_navigator.h"
#include "ui/web/web_surface.h"

int main(int argc, char** argv) {
  using namespace zvk;
  std::optional<std::string> failInit;
  int seconds = 120;
  // Stops one short of the end, so an option without a value is ignored. It steps by one, so a
  // value is also tested as an option: `--fail-init --seconds 5` gives the error text "--seconds"
  // and a limit of 5.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--fail-init") == 0) failInit = argv[i + 1];
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
  }
  asio::io_context io;
  runner::FakeChannels channels;
  runner::ScopedChannels scoped(channels);
  ui::Runtime runtime(io.get_executor());
  ui::WebSurface surface(runtime);
  if (!surface.start()) return 1;
  std::printf("URL %s\n", surface.url().c_str());
  // Flushed because output to a pipe is buffered, and a test waiting for the URL would not see it
  // while the loop runs.
  std::fflush(stdout);

  auto steps = app::StartupSteps::defaults();
  steps.loadBuildIdentity = []() -> Task<void> { co_return; };
  if (failInit) {
    steps.globalInit = []() -> Task<bool> { co_return false; };
    steps.initError = [failInit] { return *failInit; };
  } else {
    steps.globalInit = []() -> Task<bool> { co_return true; };
  }
  int code = 0;
  // Stops the loop instead of ending the process, so the clean-up after `run` still happens and
  // `main` returns the code.
  app::AppStartup startup(runtime, channels, steps, [&](int exitCode) {
    code = exitCode;
    std::printf("EXIT %d\n", exitCode);
    std::fflush(stdout);
    io.stop();
  });
  core::spawnDetached(io, startup.main());
  // Ends a run that nobody closes; `code` is then still 0 unless an exit was reported.
  asio::steady_timer limit(io, std::chrono::seconds(seconds));
  limit.async_wait([&](const boost::system::error_code& ec) {
    if (!ec) io.stop();
  });
  io.run();
  surface.stop();
  runtime.navigator().clear();
  return code;
}
