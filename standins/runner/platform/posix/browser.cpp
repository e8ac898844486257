/*
 * Starts Chromium as an app window on a launch file and tells its owner when that process ends.
 * open() settles the program, file and profile, which reopen() uses again; where no window can be
 * had it prints the address instead. A waiter thread reaps the process and then clears the pid
 * under the mutex, which open() and reopen() hold while they spawn.
 */
#include "platform/browser.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "run_directory.h"

extern char** environ;

namespace zvk::standin {

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string findOnPath(const std::string& name) {
  std::istringstream dirs(env("PATH"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

struct Browser::Impl {
  std::string mode;
  std::function<void()> onClosed;
  std::string chromium, launchFile, profile;
  std::mutex mutex;
  pid_t pid = -1;
  bool closing = false;
  std::thread waiter;

  bool spawnLocked() {
    // Assigning over a joinable thread would terminate the program. reopen() gets here only after
    // an earlier waiter has cleared pid and released the mutex, so the join is short.
    if (waiter.joinable()) waiter.join();
    // The viewport is the modelled display: the window sits inside it above the task-bar strip.
    std::vector<std::string> args{chromium, "--app=file://" + launchFile, "--user-data-dir=" + profile,
                                  "--no-first-run", "--no-default-browser-check", "--window-size=1280,860"};
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t started = -1;
    // The browser gets none of the runner's sockets (the page's listener among them).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int spawned = ::posix_spawn(&started, chromium.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    pid = started;
    std::printf("window: chromium (pid %d)\n", static_cast<int>(started));
    std::fflush(stdout);
    waiter = std::thread([this, started] {
      ::waitpid(started, nullptr, 0);
      std::lock_guard lock(mutex);
      pid = -1;
      // This runs on the waiter thread with the mutex held: a callback that called reopen()
      // directly would lock it twice.
      if (!closing && onClosed) onClosed();
    });
    return true;
  }
};

Browser::Browser(std::string mode, std::function<void()> onClosed) : impl_(std::make_unique<Impl>()) {
  impl_->mode = std::move(mode);
  impl_->onClosed = std::move(onClosed);
}

Browser::~Browser() {
  std::unique_lock lock(impl_->mutex);
  // Set before the signal, so that the waiter skips onClosed. The mutex is released before the
  // join because the waiter needs it to finish.
  impl_->closing = true;
  const pid_t pid = impl_->pid;
  lock.unlock();
  if (pid > 0) ::kill(pid, SIGTERM);
  if (impl_->waiter.joinable()) impl_->waiter.join();
}

bool Browser::open(const RunDirectory& runDir, const std::string& launchFile, const std::string& url) {
  const bool display = !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
  impl_->chromium = env("ZVK_CHROMIUM").empty() ? findOnPath("chromium") : env("ZVK_CHROMIUM");
  if (impl_->mode == "none" || !display || impl_->chromium.empty()) {
    std::printf("URL %s\n", url.c_str());
    std::fflush(stdout);
    return false;
  }
  impl_->launchFile = launchFile;
  impl_->profile = runDir.file("browser");
  std::lock_guard lock(impl_->mutex);
  return impl_->spawnLocked();
}

bool Browser::reopen() {
  if (impl_->launchFile.empty()) return false;
  std::lock_guard lock(impl_->mutex);
  // With a window already open nothing is started and the answer is true.
  if (impl_->pid > 0 || impl_->closing) return impl_->pid > 0;
  return impl_->spawnLocked();
}

}  // namespace zvk::standin
