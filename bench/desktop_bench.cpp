// GCC 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The client as a user starts it: from starting the runner (which loads the
// app library) to the first tree after the splash on the page's socket (the
// splash holds at least 1.5 s): the guide with a fresh store (cold), the home
// screen with the store of an earlier run (warm); and the resident memory of
// the runner process, app included, once it is idle.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/util/json.h"

extern char** environ;

namespace {

using namespace zvk;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace asio = boost::asio;

// The first screen after the splash: the guide on a fresh store, the home
// screen's connect button on a store of an earlier run.
bool homeShown(const std::string& message) {
  return message.find(R"("key":"connect_button")") != std::string::npos ||
         message.find(R"("key":"guide")") != std::string::npos;
}

struct Runner {
  pid_t pid = -1;
  int out = -1;
  std::string url;

  Runner(const fs::path& data, const fs::path& runDir) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("ZVK_APP_SUPPORT_DIR=" + data.string());
    env.push_back("ZVK_DOCUMENTS_DIR=" + (data / "Documents").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ZVK_RUNNER_PROGRAM, browser = "--browser", none = "none", runFlag = "--run-dir",
                run = runDir.string();
    char* argv[] = {program.data(), browser.data(), none.data(), runFlag.data(), run.data(), nullptr};
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out = pipeFds[0];
    std::string text;
    char buffer[512];
    for (;;) {
      const auto at = text.find("URL ");
      const auto end = at == std::string::npos ? at : text.find('\n', at);
      if (end != std::string::npos) {
        url = text.substr(at + 4, end - at - 4);
        break;
      }
      const auto n = ::read(out, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the runner printed no address");
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ~Runner() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }

  // Resident set size in kB.
  long rssKb() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(status, l);) {
      if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    }
    return 0;
  }
};

// The id of the element with that key in a tree message, or empty.
std::string idOfKey(const Json& node, const std::string& key) {
  if (!node.is_object()) return {};
  if (node.value("key", std::string()) == key) return node.value("id", std::string());
  for (const auto& child : node.value("c", Json::array())) {
    if (auto id = idOfKey(child, key); !id.empty()) return id;
  }
  return {};
}

// Reads the page's socket until a tree or patch shows the first screen after
// the splash; `passGuide` presses the guide's start and waits for home.
void waitForHome(const std::string& url, bool passGuide = false) {
  // http://127.0.0.1:PORT/TOKEN/
  const std::string prefix = "http://127.0.0.1:";
  const auto slash = url.find('/', prefix.size());
  if (url.rfind(prefix, 0) != 0 || slash == std::string::npos || url.back() != '/') {
    throw std::runtime_error("unexpected address " + url);
  }
  const std::string port = url.substr(prefix.size(), slash - prefix.size());
  const std::string token = url.substr(slash + 1, url.size() - slash - 2);
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  beast::websocket::stream<asio::ip::tcp::socket> ws(io);
  asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", port));
  ws.set_option(beast::websocket::stream_base::decorator([&](beast::websocket::request_type& req) {
    req.set(beast::http::field::origin, "http://127.0.0.1:" + port);
  }));
  ws.handshake("127.0.0.1:" + port, "/" + token + "/ws");
  ws.write(asio::buffer(std::string(R"({"t":"metrics","w":480,"h":648,"dpr":1,"scale":1,"dark":false})")));
  for (;;) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    const auto text = beast::buffers_to_string(buffer.data());
    const auto message = Json::parse(text, nullptr, false);
    if (message.is_object() && message.contains("rev")) {
      ws.write(asio::buffer(Json{{"t", "ack"}, {"rev", message["rev"]}}.dump()));
    }
    if (passGuide && message.is_object()) {
      std::string id;
      if (message.value("t", "") == "tree") id = idOfKey(message["root"], "guide_start");
      for (const auto& op : message.value("ops", Json::array())) {
        if (id.empty() && op.contains("node")) id = idOfKey(op["node"], "guide_start");
      }
      if (!id.empty()) {
        ws.write(asio::buffer(Json{{"t", "event"}, {"rev", message["rev"]}, {"id", id}, {"type", "tap"}, {"value", nullptr}}.dump()));
        continue;
      }
      if (text.find(R"("key":"connect_button")") != std::string::npos) return;
      continue;
    }
    if (homeShown(text)) return;
  }
}

fs::path scratch(const char* what) {
  auto dir = fs::temp_directory_path() / ("zvk-desktop-bench-" + std::to_string(::getpid()) + "-" + what);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void BM_StartToHomeCold(benchmark::State& state) {
  const auto dir = scratch("cold");
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / "data");
    state.ResumeTiming();
    Runner runner(dir / "data", dir / ("run" + std::to_string(run++)));
    waitForHome(runner.url);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartToHomeCold)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_StartToHomeWarm(benchmark::State& state) {
  const auto dir = scratch("warm");
  {
    Runner first(dir / "data", dir / "run-first");
    waitForHome(first.url, true);
  }
  int run = 0;
  for (auto _ : state) {
    Runner runner(dir / "data", dir / ("run" + std::to_string(run++)));
    waitForHome(runner.url);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartToHomeWarm)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Reported as counters: the process's resident memory two seconds after the home screen.
void BM_ResidentMemoryIdle(benchmark::State& state) {
  const auto dir = scratch("rss");
  long kb = 0;
  for (auto _ : state) {
    Runner runner(dir / "data", dir / "run");
    waitForHome(runner.url);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kb = runner.rssKb();
  }
  state.counters["rss_MiB"] = static_cast<double>(kb) / 1024.0;
  fs::remove_all(dir);
}
BENCHMARK(BM_ResidentMemoryIdle)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
