#include "proxy/session_ports.h"

#include <boost/asio/ip/tcp.hpp>
#include <charconv>
#include <exception>
#include <string>

#include "core/async/with_timeout.h"
#include "core/fs/file_system.h"
#include "core/log/logger.h"
#include "core/process/system_tools.h"
#include "core/settings/settings.h"
#include "core/util/regex.h"
#include "core/util/text.h"

namespace zvk::proxy {

namespace {

constexpr auto kNetshLimit = std::chrono::seconds(2);

struct Ports {
  int mixed = 0;
  int controller = 0;
  int retries = 0;
  SessionPorts::Picker picker;
};

Ports& ports() {
  static Ports p;
  return p;
}

core::Logger& logger() { return core::Logger::get("/common/ProxyService"); }

std::string portsText(int mixed, int controller) {
  return "socks5=" + std::to_string(mixed) + ", extCtrl=" + std::to_string(controller);
}

// A whole integer setting or listen port; 0 for anything else.
std::int64_t integerOr0(const Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<std::int64_t>();
  return 0;
}

std::int64_t digitsOr0(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

Task<int> systemPick(int fallback) {
  try {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::acceptor acceptor(executor, {asio::ip::make_address_v4("127.0.0.1"), 0});
    const int port = acceptor.local_endpoint().port();
    acceptor.close();
    co_return port;
  } catch (const std::exception& e) {
    logger().log(std::string("_pickFreePort: bind(0) 失败(") + e.what() + ")，使用 fallback=" + std::to_string(fallback));
    co_return fallback;
  }
}

int mixedInboundPort(const Json& config) {
  if (!config.is_object() || !config.contains("inbounds") || !config["inbounds"].is_array()) return 0;
  for (const auto& inbound : config["inbounds"]) {
    if (inbound.is_object() && inbound.value("tag", Json()) == "mixed-in") {
      return static_cast<int>(integerOr0(inbound.value("listen_port", Json())));
    }
  }
  return 0;
}

// The controller and mixed ports must differ; the second pick is taken as it is.
Task<int> pickControllerPort(int mixed) {
  int controller = co_await SessionPorts::pickFreePort(SessionPorts::kFallbackControllerPort);
  if (controller == mixed) controller = co_await SessionPorts::pickFreePort(SessionPorts::kFallbackControllerPort);
  co_return controller;
}

}  // namespace

void SessionPorts::setPicker(Picker picker) { ports().picker = std::move(picker); }

int SessionPorts::mixedPort() { return ports().mixed; }
int SessionPorts::controllerPort() { return ports().controller; }
int SessionPorts::portConflictRetries() { return ports().retries; }
void SessionPorts::setPortConflictRetries(int count) { ports().retries = count; }

void SessionPorts::adopt(int mixed, int controller) {
  if (mixed > 0) ports().mixed = mixed;
  if (controller > 0) ports().controller = controller;
}

void SessionPorts::clear() {
  ports().mixed = 0;
  ports().controller = 0;
}

Task<int> SessionPorts::pickFreePort(int fallback) {
  if (ports().picker) co_return co_await ports().picker(fallback);
  co_return co_await systemPick(fallback);
}

Task<void> SessionPorts::initSessionPortsForPsoxDesktop() {
  auto& p = ports();
  if (p.mixed > 0 && p.controller > 0) {
    logger().log("_initSessionPortsForPsoxDesktop: reuse " + portsText(p.mixed, p.controller));
    co_return;
  }
  p.retries = 0;
  int mixed = getCustomMixedPort();
  if (mixed < 1) mixed = kDefaultMixedPort;
  std::int64_t blocked = 0;
  try {
    blocked = integerOr0(core::Settings::getNode("windowsBlockedMixedPort"));
  } catch (const std::exception&) {
    blocked = 0;
  }
  if (mixed == blocked) mixed = co_await pickFreePort(mixed);
  p.mixed = mixed;
  p.controller = co_await pickControllerPort(mixed);
  logger().log("_initSessionPortsForPsoxDesktop: " + portsText(p.mixed, p.controller));
}

Task<void> SessionPorts::forceRandomSessionPorts() {
  auto& p = ports();
  p.mixed = co_await pickFreePort(kDefaultMixedPort);
  p.controller = co_await pickControllerPort(p.mixed);
  logger().log("_forceRandomSessionPorts: " + portsText(p.mixed, p.controller));
}

Task<void> SessionPorts::restoreSessionPortsFromConfig(std::function<bool()> stillCurrent,
                                                       const RunningCoreSources& sources) {
  std::string failure;
  try {
    if (sources.tunModeActive && sources.tunModeActive() && sources.restoreTunLease &&
        co_await sources.restoreTunLease(stillCurrent)) {
      co_return;
    }
    std::optional<std::filesystem::path> file;
    if (sources.locateConfigFile) file = co_await sources.locateConfigFile();
    if (!file || !core::fs::FileSystem::system().exists(file->string())) {
      logger().log("_restoreSessionPortsFromConfig: psox_config.json 不存在，跳过");
      co_return;
    }
    const auto bytes = co_await core::fs::FileSystem::system().readFile(file->string());
    const Json config = Json::parse(bytes.begin(), bytes.end());
    if (!config.is_object()) throw std::runtime_error("not a JSON object");
    const int mixed = mixedInboundPort(config);
    int controller = 0;
    const Json* address = nullptr;
    if (config.contains("experimental") && config["experimental"].is_object() &&
        config["experimental"].contains("clash_api") && config["experimental"]["clash_api"].is_object()) {
      const auto& api = config["experimental"]["clash_api"];
      if (api.contains("external_controller")) address = &api["external_controller"];
    }
    if (address && address->is_string()) {
      const auto& text = address->get_ref<const std::string&>();
      const auto colon = text.rfind(':');
      if (colon != std::string::npos) {
        const auto port = digitsOr0(std::string_view(text).substr(colon + 1));
        controller = port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
      }
    }
    if (stillCurrent && !stillCurrent()) co_return;
    adopt(mixed, controller);
    logger().log("_restoreSessionPortsFromConfig: 从配置文件恢复端口 " + portsText(mixed, controller));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) logger().log("_restoreSessionPortsFromConfig: 解析失败(" + failure + ")，保持默认端口");
}

int SessionPorts::getCustomMixedPort() {
  try {
    const auto port = integerOr0(core::Settings::getNode("nodeCustomMixedPort"));
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int SessionPorts::currentSocks5Port() {
  if (ports().mixed > 0) return ports().mixed;
  if (const int custom = getCustomMixedPort(); custom > 0) return custom;
  return kDefaultMixedPort;
}

int SessionPorts::getActiveMixedPort(const Json& runningConfig) {
  if (runningConfig.is_object() && runningConfig.contains("inbounds") && runningConfig["inbounds"].is_array()) {
    for (const auto& inbound : runningConfig["inbounds"]) {
      if (!inbound.is_object() || inbound.value("tag", Json()) != "mixed-in") continue;
      const auto& port = inbound.value("listen_port", Json());
      if (port.is_number_integer() || port.is_number_unsigned()) return port.get<int>();
      break;
    }
  }
  return currentSocks5Port();
}

Task<bool> SessionPorts::isPortInWindowsExcludedRange(int port) {
  if (port <= 0) co_return false;
  std::string failure;
  try {
    std::vector<std::string> arguments{"int", "ipv4", "show", "excludedportrange", "protocol=tcp"};
    const auto answer =
        co_await core::withTimeout(core::SystemTools::current().run("netsh", std::move(arguments)), kNetshLimit);
    if (!answer) throw std::runtime_error("timed out");
    const std::string output = *answer ? (*answer)->output : std::string();
    static const core::Regex range(R"(^\s*(\d+)\s+(\d+)\b)");
    for (const auto& line : core::text::split(output, '\n')) {
      const auto m = range.firstMatch(line);
      if (!m) continue;
      const auto start = digitsOr0((*m)[1]);
      const auto end = digitsOr0((*m)[2]);
      if (start < 1) continue;
      if (end >= start && start <= port && port <= end) {
        logger().log("端口 " + std::to_string(port) + " 落在 Windows 排除段 [" + std::to_string(start) + "-" +
                     std::to_string(end) + "]");
        co_return true;
      }
    }
    co_return false;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  logger().log("isPortInWindowsExcludedRange 查询失败: " + failure);
  co_return false;
}

void SessionPorts::resetForTests() { ports() = Ports{}; }

}  // namespace zvk::proxy
