// zevkaro-runner: the stand-in desktop runner. Loads the app library, serves
// its channels and plug-ins, and relays the command-line front end.
//   zevkaro-runner [--app LIB] [--entry main|quickConnectMain] [--run-dir DIR]
//                  [--core PROGRAM] [--coresvc-pipe PATH] [--faults FILE]
//                  [--quick-connect-request FILE] [--browser auto|none]
//   zevkaro-runner cli METHOD [TEXT | -] [--run-dir DIR]
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "cli_socket.h"
#include "core/async/spawn.h"
#include "desktop_plugins.h"
#include "platform/app_library.h"
#include "platform/browser.h"
#include "platform/system.h"
#include "proxy_service.h"
#include "run_directory.h"
#include "runner_host.h"

namespace {

using namespace zvk;
using namespace zvk::standin;

// Flags are stored by name without the leading dashes.
struct Options {
  std::string command;  // empty: run the app; "cli": the front end
  std::vector<std::string> positional;
  std::map<std::string, std::string> flags;
  std::string flag(const std::string& name, std::string fallback = {}) const {
    const auto it = flags.find(name);
    return it == flags.end() ? fallback : it->second;
  }
};

// A flag takes the next argument as its value, whatever that looks like, and a repeated flag keeps
// its last value. A "--name" with nothing after it becomes positional. For example, "cli M -
// --run-dir D" gives the command "cli", the positionals "M" and "-", and the flag run-dir = "D".
Options parse(int argc, char** argv) {
  Options o;
  int i = 1;
  if (argc > 1 && std::string(argv[1]) == "cli") {
    o.command = "cli";
    i = 2;
  }
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0 && i + 1 < argc) {
      o.flags[a.substr(2)] = argv[++i];
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

std::string readAll(std::istream& in) { return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; }

// An unset variable reads as empty text, so callers need only one check.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Exit codes: 0 for an answered call, 1 for a failed one, 2 when the method or the run directory
// is missing.
int runCli(const Options& o) {
  if (o.positional.empty()) {
    std::fprintf(stderr, "usage: zevkaro-runner cli METHOD [TEXT | -] [--run-dir DIR]\n");
    return 2;
  }
  const auto runDir = o.flag("run-dir", env("ZVK_WINDOWS_RUN_DIRECTORY"));
  if (runDir.empty()) {
    std::fprintf(stderr, "zevkaro-runner cli: no run directory (--run-dir or ZVK_WINDOWS_RUN_DIRECTORY)\n");
    return 2;
  }
  // "-" reads the argument from standard input, so a password stays off the command line.
  Json argument = nullptr;
  if (o.positional.size() > 1) argument = o.positional[1] == "-" ? readAll(std::cin) : o.positional[1];
  try {
    const Json answer = cliCall(runDir + "/cli.sock", o.positional[0], argument);
    if (!answer.value("ok", false)) {
      std::fprintf(stderr, "zevkaro-runner cli: %s\n", answer.value("error", std::string("failed")).c_str());
      return 1;
    }
    const Json& reply = answer["reply"];
    // A text reply is printed bare, without JSON quotes; any other reply is printed as JSON.
    std::cout << (reply.is_string() ? reply.get<std::string>() : reply.dump()) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zevkaro-runner cli: %s\n", e.what());
    return 1;
  }
}

// A named file replaces the environment variable's text altogether, and empty text means no
// faults. What cannot be read or parsed throws, which main reports before exiting with 1.
runner::FaultTable loadFaults(const std::string& file) {
  std::string text = env("ZVK_RUNNER_FAULTS");
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the faults file " + file);
    text = readAll(in);
  }
  if (text.empty()) return {};
  const Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) throw std::invalid_argument("faults: not JSON");
  return runner::FaultTable::fromJson(value);
}

// Everything of the loop is taken down on the loop, the core stopped first;
// then the loop ends. (No std::promise here: clang's mingw target does not
// link libstdc++'s call_once, which a promise's set_value uses.)
Task<void> takeDown(std::unique_ptr<ProxyServiceStandin>& service, std::unique_ptr<DesktopPlugins>& desktop,
                    std::unique_ptr<CliServer>& cli, asio::signal_set& signals, asio::io_context& loop) {
  // The command handler uses the service and the desktop, so its server goes before them.
  cli.reset();
  // The cancelled wait completes with an error, which its handler ignores.
  signals.cancel();
  co_await service->shutdown();
  // The answer belongs to the service, so it is printed before the service is destroyed.
  if (const auto& answer = service->quickConnectAnswer()) std::printf("QUICK_CONNECT %s\n", answer->dump().c_str());
  service.reset();
  desktop.reset();
  // The work guard in runApp still holds the loop open, so it has to be stopped explicitly.
  loop.stop();
}

// Two threads share the work: the loop with its channels and commands runs on `serving`, while the
// app's entry point runs on the calling thread. When the entry returns, takeDown is spawned on the
// loop and the thread is joined.
int runApp(const Options& o) {
  RunDirectory runDir(o.flag("run-dir"));
  // Set before the app library is loaded, so code in this process finds the directory actually
  // chosen; runCli falls back to the same variable.
  setEnvironment("ZVK_WINDOWS_RUN_DIRECTORY", runDir.path());

  asio::io_context loop;
  // Keeps loop.run() from returning while nothing is queued.
  auto work = asio::make_work_guard(loop);
  RunnerHost host(loop);
  host.setFaults(loadFaults(o.flag("faults")));

  ProxyServiceOptions serviceOptions;
  serviceOptions.coreProgram = o.flag("core", ZVK_DEFAULT_CORE_PROGRAM);
  serviceOptions.coresvcPipe = o.flag("coresvc-pipe");
  serviceOptions.buildIdentity = {{"version", "1.0.0"}, {"commit", nullptr}};
  if (const auto request = o.flag("quick-connect-request"); !request.empty()) {
    std::ifstream in(request);
    serviceOptions.quickConnectRequest = Json::parse(readAll(in), nullptr, false);
  }
  auto service = std::make_unique<ProxyServiceStandin>(host, runDir, serviceOptions);

  std::unique_ptr<DesktopPlugins> desktop;
  Browser browser(o.flag("browser", "auto"), [&] {
    // The close is handled on the loop, where takeDown also resets the desktop. The pointer is
    // tested there because it is null until the desktop is built below and again after take-down.
    asio::post(loop, [&] {
      if (!desktop) return;
      desktop->setPageOpen(false);
      desktop->windowEvent("close");
    });
  });
  DesktopOptions desktopOptions;
  desktopOptions.openPage = [&](const std::string& launchFile, const std::string& url) {
    browser.open(runDir, launchFile, url);
  };
  desktop = std::make_unique<DesktopPlugins>(host, runDir, desktopOptions);
  desktop->onShowWithoutPage([&] {
    // The page counts as open only if the browser really reopened it.
    if (browser.reopen()) desktop->setPageOpen(true);
  });

  // The front end's commands go to the app; "runner." commands steer the stand-in itself.
  const CliServer::Handler commands = [&](std::string method, Json argument) -> Task<runner::CallResult> {
    if (method.rfind("runner.", 0) != 0) {
      auto relaying = host.callApp(runner::kCliBridgeChannel, std::move(method), std::move(argument),
                                   std::chrono::seconds(15));
      co_return co_await std::move(relaying);
    }
    // The front end sends its argument as text, so a string is parsed as JSON here. Text that is
    // not JSON becomes a discarded value, which is neither array nor object and so fails the type
    // checks below.
    const Json arg = argument.is_string() ? Json::parse(argument.get<std::string>(), nullptr, false) : argument;
    if (method == "runner.state") {
      Json state = desktop->state();
      // Both states are merged into one object; where a key occurs in both, the service's value
      // replaces the desktop's.
      state.update(service->state());
      co_return runner::CallResult::reply(state);
    }
    if (method == "runner.quit") {
      host.quitApp();
      co_return runner::CallResult::reply(true);
    }
    // An argument of the wrong type skips this branch and, unless a later handler takes the
    // method, ends as bad_command.
    if (method == "runner.connectivity" && arg.is_array()) {
      desktop->setConnectivity(runner::ConnectivityPlugin::parseKinds(arg));
      co_return runner::CallResult::reply(true);
    }
    if (method == "runner.windowEvent" && arg.is_object() && arg.value("event", Json()).is_string()) {
      desktop->windowEvent(arg["event"].get<std::string>());
      co_return runner::CallResult::reply(true);
    }
    // Each handler returns nullopt for a method it does not know, which passes the command on to
    // the next.
    if (auto answer = desktop->openers().command(method, arg)) co_return *answer;
    if (auto answer = service->command(method, arg)) co_return *answer;
    co_return runner::CallResult::failure("bad_command", "unknown runner command or argument");
  };
  std::unique_ptr<CliServer> cli;
  try {
    cli = std::make_unique<CliServer>(loop.get_executor(), runDir.file("cli.sock"), commands);
  } catch (const boost::system::system_error& e) {
    // Wine 8 has no Unix sockets (WSAEAFNOSUPPORT); Windows 10 and later do. The
    // client runs on without its command line there.
    if (e.code() != asio::error::address_family_not_supported) throw;
    std::fprintf(stderr, "zevkaro-runner: no command-line socket: this system has no Unix sockets\n");
  }

  asio::signal_set signals(loop, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    // The error code is set when takeDown cancels the wait, and the app has already returned by
    // then.
    if (!ec) host.quitApp();
  });
  // Started only once the objects and handlers above are in place, so the loop never runs while
  // they are being built.
  std::thread serving([&] { loop.run(); });

  // Stays 1 unless the entry point is found and returns its own code.
  int code = 1;
  const auto library = o.flag("app", ZVK_DEFAULT_APP_LIBRARY);
  const auto entryName = o.flag("entry", "main");
  std::string loadError;
  const auto app = AppLibrary::load(library, loadError);
  if (!app) {
    std::fprintf(stderr, "zevkaro-runner: cannot load %s: %s\n", library.c_str(), loadError.c_str());
  } else if (auto entry = app->entry(entryName)) {
    code = entry(host.host());
  } else {
    std::fprintf(stderr, "zevkaro-runner: %s has no entry point %s\n", library.c_str(), entryName.c_str());
  }

  // Runs even when the library or its entry was not found: without it the loop would never stop
  // and the join below would wait forever.
  core::spawnDetached(loop, takeDown(service, desktop, cli, signals, loop));
  // takeDown and the loop's handlers hold references to locals of this function, so the thread
  // must end before they go out of scope.
  serving.join();
  work.reset();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const auto o = parse(argc, argv);
  if (o.command == "cli") return runCli(o);
  try {
    return runApp(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zevkaro-runner: %s\n", e.what());
    return 1;
  }
}
