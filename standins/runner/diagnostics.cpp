/*
 * Answers the app's diagnostic calls, partly from simulated settings (system proxy, reserved
 * ports, direct address) and partly from real checks of loopback sockets, the core's file and
 * running processes. The constructor routes each name in kMethods to answer(), which prefers a
 * scripted answer and otherwise picks a branch by name. command() sets the scripts and the
 * simulated settings, and state() reports them. probeStart() runs a second core under a lease that
 * stays in probes_ until probeStop() or shutdown() ends it. Code that replaces systemProxy_ for
 * the app keeps the earlier setting, either in proxyHold_ or under a ticket in proxyUndo_.
 */
#include "diagnostics.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <boost/asio/ip/tcp.hpp>

#include "core/async/with_timeout.h"
#include "core_config.h"
#include "platform/system.h"
#include "runner/channels.h"

namespace zvk::standin {

namespace {

using runner::kProxyServiceChannel;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

// The constructor registers just these names. A new method needs an entry here and a branch in
// answer(); with the entry alone it ends in missingMethod().
constexpr const char* kMethods[] = {
    "diagLoopback",      "diagCore",           "diagCoreFileError", "diagFindResidualCore", "diagStopResidualCore",
    "diagCorePorts",     "diagPorts",          "diagSoftware",      "diagSystemProxy",      "diagTun",
    "diagDirectAddress", "diagEphemeralPort",  "diagFreePort",      "diagProbeStart",       "diagProbeLocalPorts",
    "diagProbeStop",     "diagWinsockReset",   "diagOpenTime",      "diagFixProxy",         "diagUndoProxy",
    "diagUpdateProxyUndo"};

// A fraction or a text counts as absent. The default of 0 doubles as "no port", since validPort()
// rejects it.
int intOf(const Json& argument, const char* key, int fallback = 0) {
  if (!argument.is_object()) return fallback;
  const auto it = argument.find(key);
  return it != argument.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

bool validPort(int port) { return port >= 1 && port <= 65535; }

// The socket error of one TCP connection to 127.0.0.1 at the port; 0 when accepted.
Task<int> connectError(int port) {
  // Port 0 or one above 65535 is answered without a connection attempt, which also keeps the cast
  // to uint16_t below from wrapping.
  if (!validPort(port)) co_return 10049;  // WSAEADDRNOTAVAIL
  // The socket belongs to this coroutine and not to the attempt, which only borrows it by
  // reference.
  tcp::socket socket(co_await asio::this_coro::executor);
  auto attempt = [](tcp::socket& s, int p) -> Task<int> {
    auto [ec] = co_await s.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(p)),
                                         useTask);
    co_return winsockError(ec);
  };
  const auto error = co_await core::withTimeout(attempt(socket, port), std::chrono::milliseconds(1500));
  // No value means that the 1.5 s ran out, reported as 10060, the Winsock number for a timed-out
  // connection.
  co_return error.value_or(10060);
}

// A port the system hands out for 127.0.0.1, none of `avoid`; 0 when none could be had.
int freePort(const std::vector<int>& avoid) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Binding to port 0 makes the system choose. The acceptor closes at the end of each round, so
    // nothing holds the returned port any more. A port in `avoid` costs one of the 16 rounds.
    asio::io_context io;
    boost::system::error_code ec;
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    if (ec) return 0;
    const int port = acceptor.local_endpoint().port();
    if (std::find(avoid.begin(), avoid.end(), port) == avoid.end()) return port;
  }
  return 0;
}

// Gives no value for a missing path, a directory or a failed query. The error_code overloads keep
// the filesystem calls from throwing.
std::optional<std::int64_t> fileSize(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

// The Win32 error of opening a file for use: 2 missing, 5 refused, 0 when it opens.
int openError(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (in) return 0;
  // The stream does not say why it failed, so the cause comes from the errno of the failed open.
  // Any call put between the two could overwrite it.
  return errno == ENOENT ? 2 : errno == EACCES ? 5 : 31;  // ERROR_GEN_FAILURE
}

}  // namespace

// Gives the Winsock numbers on any platform, for example 10061 for a refused connection, whatever
// number the local system uses for it. A cancelled operation counts as a timeout.
int winsockError(const boost::system::error_code& error) {
  if (!error) return 0;
  namespace e = boost::asio::error;
  if (error == e::connection_refused) return 10061;
  if (error == e::timed_out || error == e::operation_aborted) return 10060;
  if (error == e::network_unreachable) return 10051;
  if (error == e::host_unreachable) return 10065;
  if (error == e::address_in_use) return 10048;
  if (error == e::connection_reset) return 10054;
  if (error == e::access_denied) return 10013;
  if (error == e::address_family_not_supported) return 10047;
  if (error == boost::system::errc::address_not_available) return 10049;
  return 10050;  // WSAENETDOWN: anything else means the stack itself failed
}

// One running probe core. `mixed` is 0 when it has no proxy inbound, and configPath names the file
// to delete once the core has stopped.
struct DiagnosticsStandin::Probe {
  std::unique_ptr<CoreProcess> process;
  int control = 0;
  int mixed = 0;
  std::string configPath;
};

DiagnosticsStandin::DiagnosticsStandin(RunnerHost& host, const RunDirectory& runDir, DiagnosticsOptions options,
                                       std::function<bool()> coreRunning, std::function<std::pair<int, int>()> corePorts)
    : host_(&host),
      runDir_(&runDir),
      options_(std::move(options)),
      coreRunning_(std::move(coreRunning)),
      corePorts_(std::move(corePorts)) {
  // Without a given size, the size of the file at construction becomes the reference that core()
  // compares with. If the file is missing at that time, the reference stays empty.
  if (!options_.expectedCoreSize) options_.expectedCoreSize = fileSize(options_.coreProgram);
  for (const char* method : kMethods) {
    // Each handler owns a copy of its name, and answer() takes both parameters by value, because a
    // coroutine can outlive the caller's objects while it waits.
    host_->method(kProxyServiceChannel, method,
                  [this, name = std::string(method)](Json argument) { return answer(name, std::move(argument)); });
  }
}

// Defined here because destroying the probes needs the complete Probe type. Cores still running
// are killed by ~CoreProcess; shutdown() ends them in order and deletes their config files too.
DiagnosticsStandin::~DiagnosticsStandin() = default;

// Null removes the script, so null itself cannot be a scripted answer.
void DiagnosticsStandin::script(const std::string& method, Json answer) {
  if (answer.is_null()) scripts_.erase(method);
  else scripts_[method] = std::move(answer);
}

Json DiagnosticsStandin::state() const {
  Json scripted = Json::object();
  for (const auto& [method, answer] : scripts_) scripted[method] = answer;
  Json probes = Json::array();
  for (const auto& [lease, probe] : probes_) probes.push_back({{"lease", lease}, {"control", probe->control}, {"mixed", probe->mixed}});
  Json kept = Json::object();
  // JSON object keys are text, hence the conversion of the ticket.
  for (const auto& [ticket, setting] : proxyUndo_) kept[std::to_string(ticket)] = setting;
  return {{"systemProxy", systemProxy_}, {"proxyUndo", kept},  {"reservedPorts", reservedPorts_},
          {"directAddress", directAddress_}, {"calls", calls_}, {"probes", probes}, {"scripts", scripted}};
}

// No value means that the command is not one for this class. The parts are applied in turn, so
// when one is rejected, those before it stay in force.
std::optional<CallResult> DiagnosticsStandin::command(const std::string& method, const Json& argument) {
  if (method != "runner.diag") return std::nullopt;
  if (!argument.is_null() && !argument.is_object()) return CallResult::failure("bad_command", "runner.diag takes a map");
  const Json a = argument.is_object() ? argument : Json::object();
  // Runs before the other parts, so one command can reset everything and then set new values.
  // Running probes, undo tickets and a held proxy are left alone.
  if (a.value("clear", false)) {
    scripts_.clear();
    systemProxy_ = {{"enabled", false}, {"server", ""}};
    reservedPorts_ = Json::array();
    directAddress_ = "127.0.0.1";
    calls_ = Json::array();
    probeSelector_ = nullptr;
  }
  if (a.contains("script")) {
    if (!a["script"].is_object()) return CallResult::failure("bad_command", "script is a map of method to answer");
    for (const auto& [name, value] : a["script"].items()) script(name, value);
  }
  if (a.contains("systemProxy")) {
    const Json& p = a["systemProxy"];
    if (!p.is_object() || !p.value("enabled", Json()).is_boolean() || !p.value("server", Json()).is_string())
      return CallResult::failure("bad_command", "systemProxy is {\"enabled\": bool, \"server\": text}");
    // Rebuilt from the two checked fields so that extra keys are dropped; releaseSystemProxy()
    // compares the whole value.
    systemProxy_ = {{"enabled", p["enabled"]}, {"server", p["server"]}};
  }
  if (a.contains("reservedPorts")) {
    if (!a["reservedPorts"].is_array()) return CallResult::failure("bad_command", "reservedPorts is a list of [from, to]");
    // The entries are not checked here; reserved() skips those that are not a pair of integers.
    reservedPorts_ = a["reservedPorts"];
  }
  // Null stands for no direct adapter: probeStart() then refuses a probe with bypassTun.
  if (a.contains("directAddress")) directAddress_ = a["directAddress"];
  if (a.contains("probeSelector")) {
    const Json& p = a["probeSelector"];
    if (!p.is_null() && p != "drifted" && p != "refusing")
      return CallResult::failure("bad_command", "probeSelector is \"drifted\", \"refusing\" or null");
    probeSelector_ = p;
  }
  return CallResult::reply(state());
}

void DiagnosticsStandin::holdSystemProxy(int mixed) {
  if (!validPort(mixed)) return;
  // A repeated hold keeps the setting from before the first one. With the proxy off, holding 7890
  // and then 7891 still restores "off".
  Json before = proxyHold_ ? proxyHold_->before : systemProxy_;
  systemProxy_ = {{"enabled", true}, {"server", "127.0.0.1:" + std::to_string(mixed)}};
  proxyHold_ = ProxyHold{std::move(before), systemProxy_};
}

void DiagnosticsStandin::releaseSystemProxy() {
  if (!proxyHold_) return;
  // Restores only if the setting is still the one written by the hold. A change made in the
  // meantime by a command or a fix stays.
  if (systemProxy_ == proxyHold_->ours) systemProxy_ = proxyHold_->before;
  proxyHold_.reset();
}

bool DiagnosticsStandin::reserved(int port) const {
  for (const auto& range : reservedPorts_) {
    // Both ends belong to the range: [5000, 5100] reserves 5000 and 5100 as well.
    if (range.is_array() && range.size() == 2 && range[0].is_number_integer() && range[1].is_number_integer() &&
        port >= range[0].get<int>() && port <= range[1].get<int>())
      return true;
  }
  return false;
}

Json DiagnosticsStandin::core() const {
  const auto size = fileSize(options_.coreProgram);
  // An empty reference never equals a known size, so a core file that appears after construction
  // reads as "changed".
  Json answer = {{"state", !size ? "missing" : size != options_.expectedCoreSize ? "changed" : "ok"}};
  if (size) answer["size"] = *size;
  if (options_.expectedCoreSize) answer["expectedSize"] = *options_.expectedCoreSize;
  return answer;
}

Json DiagnosticsStandin::systemProxy(const Json& argument) const {
  const int mixed = intOf(argument, "mixed");
  const bool expectOurs = argument.is_object() && argument.value("expectOurs", false);
  const bool enabled = systemProxy_.value("enabled", false);
  const std::string server = systemProxy_.value("server", std::string());
  if (!enabled) return expectOurs ? "missing" : "off";
  if (validPort(mixed) && server == "127.0.0.1:" + std::to_string(mixed)) return "ours";
  if (server.find(':') == std::string::npos) return "invalid";
  return expectOurs ? "conflict" : "external";
}

// A core program of this application that runs and is neither the runner's
// own core nor one of its probes: left by an earlier run.
Json DiagnosticsStandin::residualCore() {
  // Reports one process at a time, the first found, and 0 when there is none. A pid seen before
  // keeps its ticket, so asking again does not pile up entries.
  const auto found = residualCores(options_.coreProgram, runDir_->path());
  if (found.empty()) return 0;
  const std::int64_t pid = found.front();
  for (const auto& [ticket, known] : residuals_)
    if (known == pid) return ticket;
  residuals_[++nextResidualTicket_] = pid;
  return nextResidualTicket_;
}

bool DiagnosticsStandin::stopResidual(std::int64_t ticket) {
  const auto it = residuals_.find(ticket);
  if (it == residuals_.end()) return false;
  const std::int64_t pid = it->second;
  // A ticket works once, whether or not the process could be ended; another try needs a new one
  // from residualCore().
  residuals_.erase(it);
  // Only the process the ticket named, and only while it still runs that program.
  return endResidualCore(pid, options_.coreProgram);
}

// Returns {"lease": n} once the probe accepts connections, or {"reason": word}. The checks run
// from cheap to costly, and nothing is written or started until the config has passed.
Task<Json> DiagnosticsStandin::probeStart(Json a) {
  const auto reason = [](const char* word) { return Json{{"reason", word}}; };
  if (!a.is_object()) co_return reason("invalid_config");
  const int port = intOf(a, "port");
  const int mixed = intOf(a, "mixed");
  const Json outbounds = a.is_object() ? a.value("outbounds", Json()) : Json();
  const std::string secret = a.is_object() && a.value("secret", Json()).is_string() ? a["secret"].get<std::string>() : "";
  // One probe at a time: the lease held has to be stopped before another is given.
  if (!probes_.empty()) co_return reason("probe_busy");
  if (a.is_object() && a.value("bypassTun", false) && directAddress_.is_null()) co_return reason("no_direct_adapter");
  // `mixed` may be left out, which makes it 0 and gives a probe without a proxy inbound. If
  // present, it must be a valid port other than the control port.
  if (!validPort(port) || (a.contains("mixed") && (!validPort(mixed) || mixed == port))) co_return reason("port_unavailable");
  // An error of 0 means that something accepted the connection, so the port is taken. Any other
  // result lets the start go on.
  if (co_await connectError(port) == 0 || (mixed && co_await connectError(mixed) == 0)) co_return reason("port_unavailable");
  if (!outbounds.is_array() || secret.empty()) co_return reason("invalid_config");

  Json out = outbounds;
  bool hasDirect = false;
  for (const auto& o : out) hasDirect |= o.is_object() && o.value("tag", "") == "diag_direct";
  // Adding the direct outbound also ensures that out[0] exists below. An empty list gives the
  // final route "diag_direct"; a list with just "a" gives [a, diag_direct] and the final route
  // "a".
  if (!hasDirect) out.push_back({{"type", "direct"}, {"tag", "diag_direct"}});
  Json route = {{"final", out[0].is_object() ? out[0].value("tag", std::string("diag_direct")) : "diag_direct"}};
  const std::string target = a.value("selectorTarget", Json()).is_string() ? a["selectorTarget"].get<std::string>() : "";
  // Only whether a target was named matters here; its name does not go into the config.
  if (!target.empty()) {
    Json members = Json::array({"diag_direct"});
    for (const auto& o : outbounds)
      if (o.is_object() && o.value("tag", "") != "diag_direct") members.push_back(o.value("tag", ""));
    // A selector that starts elsewhere, or that holds nothing to switch to, as a broken core would.
    const std::string start = probeSelector_ == "drifted" ? members.back().get<std::string>() : "diag_direct";
    // With outbounds a and b the members are [diag_direct, a, b]. "drifted" starts the selector at
    // b, and "refusing" leaves diag_direct as its only member.
    if (probeSelector_ == "refusing") members = Json::array({"diag_direct"});
    out.push_back({{"type", "selector"}, {"tag", "diag_selector"}, {"outbounds", members}, {"default", start}});
  }
  Json inbounds = Json::array();
  if (validPort(mixed)) {
    Json inbound = {{"type", "mixed"}, {"tag", "diag-mixed"}, {"listen", "127.0.0.1"}, {"listen_port", mixed}};
    if (a.value("routeByUser", false)) {
      // Each outbound is reached by its tag as the user name and the secret as the password.
      Json users = Json::array(), rules = Json::array();
      // Takes the caller's list and not `out`, so the direct outbound and the selector added above
      // get no user of their own. Entries without a text tag are skipped, as they could not be
      // named in a rule.
      for (const auto& o : outbounds) {
        if (!o.is_object() || !o.value("tag", Json()).is_string()) continue;
        users.push_back({{"username", o["tag"]}, {"password", secret}});
        rules.push_back({{"auth_user", Json::array({o["tag"]})}, {"action", "route"}, {"outbound", o["tag"]}});
      }
      inbound["users"] = users;
      route["rules"] = rules;
    }
    inbounds.push_back(inbound);
  }
  const Json config = {{"log", {{"level", "info"}}},
                       {"inbounds", inbounds},
                       {"outbounds", out},
                       {"route", route},
                       {"experimental",
                        {{"clash_api", {{"external_controller", "127.0.0.1:" + std::to_string(port)}, {"secret", secret}}}}}};
  if (!standins::checkConfig(config, "probe").config) co_return reason("invalid_config");

  // The number only goes up, so each lease has its own config file name and an old lease cannot
  // reach a newer probe.
  const std::int64_t lease = ++nextLease_;
  auto probe = std::make_unique<Probe>();
  probe->control = port;
  probe->mixed = mixed;
  probe->configPath = runDir_->file("diag_probe_" + std::to_string(lease) + ".json");
  runDir_->write("diag_probe_" + std::to_string(lease) + ".json", config.dump());
  // The probe's output stays out of the connection's log (the app reads nothing of it), in a log of its own.
  probe->process = std::make_unique<CoreProcess>(co_await asio::this_coro::executor,
                                                 [this](const std::string& line) { runDir_->append("diag_probe.log", line); });
  if (probe->process->launch(options_.coreProgram, probe->configPath, runDir_->path()) != 0) co_return reason("start_failed");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Looks again every 50 ms until the control port, and the mixed port if there is one, accepts
  // connections. An exit of the core ends the wait before the 10 s are over.
  while (std::chrono::steady_clock::now() < deadline && probe->process->alive()) {
    if (co_await portListening(static_cast<std::uint16_t>(port)) &&
        (!validPort(mixed) || co_await portListening(static_cast<std::uint16_t>(mixed)))) {
      // Ownership passes to probes_ here; from now on probeStop() stops the core and deletes its
      // config.
      probes_[lease] = std::move(probe);
      co_return Json{{"lease", lease}};
    }
    co_await core::Clock::current().sleep(std::chrono::milliseconds(50));
  }
  // Has to be read before stop(), after which a core that was merely slow would look as if it had
  // exited by itself.
  const bool exited = !probe->process->alive();
  co_await probe->process->stop();
  std::error_code ec;
  fs::remove(probe->configPath, ec);
  co_return reason(exited ? "core_exited" : "start_failed");
}

Task<Json> DiagnosticsStandin::probeStop(std::int64_t lease) {
  const auto it = probes_.find(lease);
  if (it == probes_.end()) co_return nullptr;
  // Taken out of the map before the wait, so a second stop for the same lease finds nothing, and
  // no iterator is held while other code may change the map. An unknown lease gets the same null
  // answer.
  auto probe = std::move(it->second);
  probes_.erase(it);
  co_await probe->process->stop();
  std::error_code ec;
  fs::remove(probe->configPath, ec);  // it holds the probe's secret
  co_return nullptr;
}

// The loop ends because probeStop() erases the entry before it first waits. The lease is passed by
// value, so it survives that erasure.
Task<void> DiagnosticsStandin::shutdown() {
  while (!probes_.empty()) co_await probeStop(probes_.begin()->first);
}

Task<CallResult> DiagnosticsStandin::answer(std::string method, Json a) {
  // A script replaces the real check entirely. {"error": {"code": ..., "message": ...}} becomes a
  // failed call, and any other value is the reply as it stands.
  if (const auto it = scripts_.find(method); it != scripts_.end()) {
    const Json& scripted = it->second;
    if (scripted.is_object() && scripted.contains("error") && scripted["error"].is_object()) {
      co_return CallResult::failure(scripted["error"].value("code", std::string("scripted")),
                                    scripted["error"].value("message", std::string()));
    }
    // These calls are logged even when scripted, so state() still shows that the app made them.
    if (method == "diagWinsockReset" || method == "diagOpenTime" || method == "diagStopResidualCore")
      calls_.push_back({{"method", method}, {"argument", a}});
    co_return CallResult::reply(scripted);
  }
  if (method == "diagLoopback") {
    // A listener of its own on loopback and one connection to it.
    boost::system::error_code ec;
    tcp::acceptor acceptor(co_await asio::this_coro::executor);
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    // A backlog of 1 is enough: the system completes the connection without accept() being called.
    // The acceptor stays open until connectError() has finished.
    if (!ec) acceptor.listen(1, ec);
    // -1 means that the listener could not be set up, as distinct from a socket error of the
    // connection.
    if (ec) co_return CallResult::reply(-1);
    co_return CallResult::reply(co_await connectError(acceptor.local_endpoint().port()));
  }
  if (method == "diagCore") co_return CallResult::reply(core());
  if (method == "diagCoreFileError") co_return CallResult::reply(openError(options_.coreProgram));
  if (method == "diagFindResidualCore") co_return CallResult::reply(residualCore());
  if (method == "diagStopResidualCore") {
    calls_.push_back({{"method", method}, {"argument", a}});
    co_return CallResult::reply(stopResidual(intOf(a, "ticket")));
  }
  if (method == "diagCorePorts") {
    // A missing control port gives 10049 from connectError(), while "mixed" appears in the reply
    // only if it was asked for.
    Json out = {{"control", co_await connectError(intOf(a, "control"))}, {"running", coreRunning_()}};
    if (a.is_object() && a.contains("mixed")) out["mixed"] = co_await connectError(intOf(a, "mixed"));
    co_return CallResult::reply(out);
  }
  if (method == "diagPorts") {
    // Occupied: something listens that is neither the runner's core nor a probe of it.
    const auto [ownControl, ownMixed] = coreRunning_() ? corePorts_() : std::pair{0, 0};
    Json out = {{"occupied", false}, {"reserved", false}, {"port", intOf(a, "mixed")}};
    // The first problem ends the search, with mixed before control and reserved before occupied.
    // With [7000, 7010] reserved and mixed 7005, the reply is reserved, port 7005, and the control
    // port is not looked at. Without a problem, "port" is the mixed port asked about.
    for (const char* key : {"mixed", "control"}) {
      const int port = intOf(a, key);
      if (!validPort(port)) continue;
      if (reserved(port)) {
        out["reserved"] = true;
        out["port"] = port;
        break;
      }
      // The own ports are 0 while the core is not running, which cannot match because `port` has
      // passed validPort().
      bool own = port == ownControl || port == ownMixed;
      for (const auto& [lease, probe] : probes_) own |= port == probe->control || port == probe->mixed;
      if (!own && co_await connectError(port) == 0) {
        out["occupied"] = true;
        out["port"] = port;
        break;
      }
    }
    co_return CallResult::reply(out);
  }
  if (method == "diagSoftware") co_return CallResult::reply(Json::array());
  if (method == "diagSystemProxy") co_return CallResult::reply(systemProxy(a));
  if (method == "diagTun") co_return CallResult::reply(Json{{"driver", true}, {"conflict", false}});
  if (method == "diagDirectAddress") co_return CallResult::reply(directAddress_);
  if (method == "diagEphemeralPort") {
    const int port = freePort({});
    // Null tells the app that no port could be had.
    co_return CallResult::reply(port ? Json(port) : Json());
  }
  if (method == "diagFreePort") {
    std::vector<int> avoid{intOf(a, "control"), intOf(a, "mixed")};
    int port = 0;
    // A reserved port joins the avoided ones and is reset to 0, which keeps the loop going. After
    // 16 rounds without a usable port the reply is null.
    for (int i = 0; i < 16 && port == 0; ++i) {
      port = freePort(avoid);
      if (reserved(port)) avoid.push_back(port), port = 0;
    }
    co_return CallResult::reply(port ? Json(port) : Json());
  }
  if (method == "diagProbeStart") co_return CallResult::reply(co_await probeStart(a));
  if (method == "diagProbeLocalPorts") {
    const auto it = probes_.find(intOf(a, "lease"));
    if (it == probes_.end()) co_return CallResult::reply(Json::object());
    // Copied before the first wait, because the probe may be stopped meanwhile and the iterator
    // would then be invalid.
    const int control = it->second->control, mixed = it->second->mixed;
    Json out = {{"control", co_await connectError(control)}};
    // The same number that connectError() gives for an invalid port.
    out["mixed"] = validPort(mixed) ? co_await connectError(mixed) : 10049;
    co_return CallResult::reply(out);
  }
  if (method == "diagProbeStop") co_return CallResult::reply(co_await probeStop(intOf(a, "lease")));
  // Nothing is reset or opened; the call is logged and answered as a success.
  if (method == "diagWinsockReset" || method == "diagOpenTime") {
    calls_.push_back({{"method", method}, {"argument", a}});
    co_return CallResult::reply(method == "diagWinsockReset" ? Json("ok") : Json(true));
  }
  if (method == "diagFixProxy") {
    const int mixed = intOf(a, "mixed");
    // Logged before the port is checked, so refused fixes show up in state() too. They are
    // answered with ticket 0.
    calls_.push_back({{"method", method}, {"argument", a}});
    if (!validPort(mixed)) co_return CallResult::reply(0);
    // The earlier setting has to be saved before the next line replaces it; the ticket returned is
    // the key to it.
    proxyUndo_[++nextProxyTicket_] = systemProxy_;
    systemProxy_ = {{"enabled", true}, {"server", "127.0.0.1:" + std::to_string(mixed)}};
    co_return CallResult::reply(nextProxyTicket_);
  }
  if (method == "diagUndoProxy") {
    calls_.push_back({{"method", method}, {"argument", a}});
    const auto it = proxyUndo_.find(intOf(a, "ticket"));
    if (it == proxyUndo_.end()) co_return CallResult::reply(false);
    // Puts the saved setting back whatever the present one is, unlike releaseSystemProxy(). The
    // ticket is then used up, and a second undo gets false.
    systemProxy_ = it->second;
    proxyUndo_.erase(it);
    co_return CallResult::reply(true);
  }
  if (method == "diagUpdateProxyUndo") {
    // The fix now points at the new port; undoing it still restores what was there before.
    calls_.push_back({{"method", method}, {"argument", a}});
    const int mixed = intOf(a, "mixed");
    // The saved entry is only looked up, not changed. Starting from "off", a fix to 7890, an
    // update to 7891 and an undo with the same ticket end at "off" again.
    if (!proxyUndo_.count(intOf(a, "ticket")) || !validPort(mixed)) co_return CallResult::reply(false);
    systemProxy_ = {{"enabled", true}, {"server", "127.0.0.1:" + std::to_string(mixed)}};
    co_return CallResult::reply(true);
  }
  co_return CallResult::missingMethod();
}

}  // namespace zvk::standin
