// The client as scripts/run starts it: trojan nodes, the stand-in service
// handing them out, then the runner loading the app library. Measured: from
// starting the runner to the first tree after the splash on the page's socket
// (the splash holds at least 1.5 s): the guide with a fresh store (cold), the
// home screen with the store of an earlier run (warm); and the resident memory
// of the runner process, app included, idle on the home screen and connected
// through the stand-in core (the core's own process reported beside it).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/process/child_descriptors.h"
#include "core/util/json.h"

extern char** environ;

namespace {

using namespace zvk;
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace asio = boost::asio;

fs::path scratch(const std::string& what) {
  auto dir = fs::temp_directory_path() / ("zvk-desktop-bench-" + std::to_string(::getpid()) + "-" + what);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A program of ours, its standard output on a pipe; ended with SIGTERM.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string text;  // what it printed so far

  Child(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& extraEnv) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      // A benchmark that dies takes its programs with it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(fds[1], 1);
      core::closeDescriptorsAboveStandardStreams();
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out = fds[0];
    if (pid < 0) throw std::runtime_error("cannot start " + program);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }

  // Reads until a line that starts with `prefix`; gives the rest of it.
  std::string lineStarting(const std::string& prefix) {
    char buffer[512];
    for (;;) {
      for (std::size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; ++at) {
        const auto end = text.find('\n', at);
        if ((at == 0 || text[at - 1] == '\n') && end != std::string::npos) {
          return text.substr(at + prefix.size(), end - at - prefix.size());
        }
      }
      const auto n = ::read(out, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the program ended without printing " + prefix);
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Resident set size in kB.
  static long rssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(status, l);) {
      if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    }
    return 0;
  }
  // The children of a process (the runner's core).
  static std::vector<pid_t> children(pid_t pid) {
    std::vector<pid_t> out;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      std::ifstream list(task.path() / "children");
      for (pid_t child; list >> child;) out.push_back(child);
    }
    return out;
  }
};

// The trojan nodes and the stand-in service, as scripts/run starts them; one
// set for the whole benchmark program.
struct StandIns {
  fs::path dir = scratch("standins");
  std::unique_ptr<Child> nodes, service;
  std::vector<std::string> env;

  StandIns() {
    fs::create_directories(dir / "nodes");
    nodes = std::make_unique<Child>(ZVK_NODES_PROGRAM, std::vector<std::string>{"--dir", (dir / "nodes").string()},
                                    std::vector<std::string>{});
    nodes->lineStarting("nodes ");
    service = std::make_unique<Child>(
        ZVK_SERVICE_PROGRAM,
        std::vector<std::string>{"--trust-out", (dir / "trust.json").string(), "--app-patch",
                                 (dir / "nodes" / "nodes.json").string()},
        std::vector<std::string>{});
    const std::string root = service->lineStarting("plain ");
    service->lineStarting("untrusted ");
    // Crash reports go to the service's envelope endpoint, on loopback.
    const auto dsn = "http://feedfacefeedfacefeedfacefeedface@" + root.substr(root.find("://") + 3) + "/1";
    env = {"ZVK_STANDIN_TRUST=" + (dir / "trust.json").string(), "ZVK_STANDIN_ROOT=" + root,
           "ZVK_CRASH_REPORT_DSN=" + dsn, "SSL_CERT_FILE=" + (dir / "nodes" / "trojan-ca.pem").string()};
  }
  ~StandIns() {
    service.reset();
    nodes.reset();
    fs::remove_all(dir);
  }
  static StandIns& get() {
    static StandIns standIns;
    return standIns;
  }
};

struct Runner : Child {
  std::string url;
  Runner(const fs::path& data, const fs::path& runDir)
      : Child(ZVK_RUNNER_PROGRAM, {"--browser", "none", "--run-dir", runDir.string()}, environment(data)) {
    url = lineStarting("URL ");
  }
  static std::vector<std::string> environment(const fs::path& data) {
    std::vector<std::string> env = StandIns::get().env;
    env.push_back("ZVK_APP_SUPPORT_DIR=" + data.string());
    env.push_back("ZVK_DOCUMENTS_DIR=" + (data / "Documents").string());
    return env;
  }
};

// The page's socket with the tree as the page would hold it: the first tree,
// then every difference applied (an element replaced whole, props set or
// removed, a child list in its new order).
class Page {
 public:
  explicit Page(const std::string& url) : ws_(io_) {
    // http://127.0.0.1:PORT/TOKEN/
    const std::string prefix = "http://127.0.0.1:";
    const auto slash = url.find('/', prefix.size());
    if (url.rfind(prefix, 0) != 0 || slash == std::string::npos || url.back() != '/') {
      throw std::runtime_error("unexpected address " + url);
    }
    const std::string port = url.substr(prefix.size(), slash - prefix.size());
    const std::string token = url.substr(slash + 1, url.size() - slash - 2);
    asio::ip::tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", port));
    // A screen that never comes ends the benchmark with an error, not a hang.
    const timeval limit{60, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ws_.set_option(beast::websocket::stream_base::decorator([port](beast::websocket::request_type& req) {
      req.set(beast::http::field::origin, "http://127.0.0.1:" + port);
    }));
    ws_.handshake("127.0.0.1:" + port, "/" + token + "/ws");
    ws_.write(asio::buffer(std::string(R"({"t":"metrics","w":480,"h":648,"dpr":1,"scale":1,"dark":false})")));
  }

  // Reads until the tree satisfies `done`.
  void waitFor(const std::function<bool(const Json& root)>& done) {
    while (root_.is_null() || !done(root_)) read();
  }
  // Taps the element (its id from the current tree).
  void tap(const std::string& id) {
    ws_.write(asio::buffer(Json{{"t", "event"}, {"rev", rev_}, {"id", id}, {"type", "tap"}, {"value", nullptr}}.dump()));
  }

  // The children of an element in place (value() would copy them).
  static const Json& kids(const Json& node) {
    static const Json none = Json::array();
    auto it = node.find("c");
    return it == node.end() ? none : *it;
  }
  static const Json* byKey(const Json& node, const std::string& key) {
    if (!node.is_object()) return nullptr;
    if (node.value("key", std::string()) == key) return &node;
    for (const auto& child : kids(node)) {
      if (const Json* hit = byKey(child, key)) return hit;
    }
    return nullptr;
  }
  static bool showsText(const Json& node, const std::string& text) {
    if (!node.is_object()) return false;
    if (node.value("p", Json::object()).value("text", std::string()) == text) return true;
    for (const auto& child : kids(node)) {
      if (showsText(child, text)) return true;
    }
    return false;
  }
  // The innermost element taking taps that shows the text.
  static const Json* tapTarget(const Json& node, const std::string& text) {
    if (!node.is_object()) return nullptr;
    for (const auto& child : kids(node)) {
      if (const Json* hit = tapTarget(child, text)) return hit;
    }
    const auto on = node.value("on", Json::array());
    const bool taps = std::find(on.begin(), on.end(), Json("tap")) != on.end();
    return taps && showsText(node, text) ? &node : nullptr;
  }

 private:
  void read() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    const auto m = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    if (!m.is_object() || !m.contains("rev")) return;
    if (m.value("t", "") == "tree") {
      root_ = m["root"];
    } else if (m.value("t", "") == "patch") {
      for (const auto& op : m.value("ops", Json::array())) apply(op);
    }
    rev_ = m["rev"];
    ws_.write(asio::buffer(Json{{"t", "ack"}, {"rev", rev_}}.dump()));
  }
  static Json* byId(Json& node, const std::string& id) {
    if (!node.is_object()) return nullptr;
    if (node.value("id", std::string()) == id) return &node;
    auto it = node.find("c");
    if (it == node.end()) return nullptr;
    for (auto& child : *it) {
      const auto childId = child.value("id", std::string());
      if (id == childId || id.rfind(childId + "/", 0) == 0) return byId(child, id);
    }
    return nullptr;
  }
  void apply(const Json& op) {
    const auto kind = op.value("op", "");
    if (kind == "node") {
      const auto& node = op["node"];
      if (Json* at = byId(root_, node.value("id", ""))) *at = node;
      return;
    }
    Json* at = byId(root_, op.value("id", ""));
    if (!at) return;
    if (kind == "props") {
      Json& p = (*at)["p"];
      if (!p.is_object()) p = Json::object();
      const Json set = op.value("set", Json::object());
      const Json del = op.value("del", Json::array());
      for (const auto& [k, v] : set.items()) p[k] = v;
      for (const auto& k : del) p.erase(k.get<std::string>());
      if (op.contains("on")) (*at)["on"] = op["on"];
    } else if (kind == "kids") {
      Json old = at->value("c", Json::array());
      Json kids = Json::array();
      for (const auto& entry : op["c"]) {
        if (entry.is_object()) {
          kids.push_back(entry);
          continue;
        }
        for (const auto& child : old) {
          if (entry.is_string() && child.value("id", "") == entry.get_ref<const std::string&>()) kids.push_back(child);
        }
      }
      (*at)["c"] = std::move(kids);
    }
  }

  asio::io_context io_;
  beast::websocket::stream<asio::ip::tcp::socket> ws_;
  Json root_;
  Json rev_;
};

bool afterSplash(const Json& root) { return Page::byKey(root, "connect_button") || Page::byKey(root, "guide"); }
bool home(const Json& root) { return Page::byKey(root, "connect_button") != nullptr; }

// Presses the guide's start and waits for the home screen.
void passGuide(Page& page) {
  page.waitFor(afterSplash);
  std::string start;
  page.waitFor([&](const Json& root) {
    if (home(root)) return true;
    const Json* button = Page::byKey(root, "guide_start");
    if (button && button->value("id", "") != start) {
      start = button->value("id", "");
      return true;
    }
    return false;
  });
  if (!start.empty()) page.tap(start);
  page.waitFor(home);
}

void BM_StartToHomeCold(benchmark::State& state) {
  const auto dir = scratch("cold");
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / "data");
    state.ResumeTiming();
    Runner runner(dir / "data", dir / ("run" + std::to_string(run++)));
    Page(runner.url).waitFor(afterSplash);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartToHomeCold)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_StartToHomeWarm(benchmark::State& state) {
  const auto dir = scratch("warm");
  {
    Runner first(dir / "data", dir / "run-first");
    Page page(first.url);
    passGuide(page);
  }
  int run = 0;
  for (auto _ : state) {
    Runner runner(dir / "data", dir / ("run" + std::to_string(run++)));
    Page(runner.url).waitFor(home);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartToHomeWarm)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Reported as counters: the processes' resident memory two seconds after the
// home screen settled, and two seconds after the connection came up.
void BM_ResidentMemory(benchmark::State& state) {
  const bool connect = state.range(0) == 1;
  const auto dir = scratch(connect ? "rss-connected" : "rss-idle");
  long runnerKb = 0, coreKb = 0;
  for (auto _ : state) {
    Runner runner(dir / "data", dir / "run");
    Page page(runner.url);
    passGuide(page);
    if (connect) {
      // The first node of the service, then the round button.
      std::string node;
      page.waitFor([&](const Json& root) {
        const Json* row = Page::tapTarget(root, "香港 01");
        if (row) node = row->value("id", "");
        return row != nullptr;
      });
      page.tap(node);
      std::string button;
      page.waitFor([&](const Json& root) {
        button = Page::byKey(root, "connect_button")->value("id", "");
        return true;
      });
      page.tap(button);
      page.waitFor([](const Json& root) {
        const Json* b = Page::byKey(root, "connect_button");
        return b && Page::showsText(*b, "已连接");
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    runnerKb = Child::rssKb(runner.pid);
    coreKb = 0;
    for (pid_t child : Child::children(runner.pid)) coreKb += Child::rssKb(child);
  }
  state.counters["runner_MiB"] = static_cast<double>(runnerKb) / 1024.0;
  state.counters["core_MiB"] = static_cast<double>(coreKb) / 1024.0;
  fs::remove_all(dir);
}
BENCHMARK(BM_ResidentMemory)->ArgName("connected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
