#include "trojan/trojan_node.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/process/child_descriptors.h"

namespace zvk::standins {

namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A port on the address that nobody listens on right now.
int freePort(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  socklen_t size = sizeof where;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) == 0)
    port = ntohs(where.sin_port);
  ::close(fd);
  return port;
}

bool accepts(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  ::close(fd);
  return ok;
}

int sequence = 0;

// The program's path along PATH; empty when it is not there.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    const auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

}  // namespace

TrojanAuthority::TrojanAuthority(std::filesystem::path dir)
    : dir_(std::move(dir)), pem_(makeAuthority("zevkaro test nodes")), caFile_(dir_ / "trojan-ca.pem") {
  std::filesystem::create_directories(dir_);
  writeFile(caFile_, pem_.certificate);
}

TrojanNode::TrojanNode(const TrojanAuthority& authority, TrojanNodeOptions options)
    : options_(std::move(options)),
      dir_(authority.dir() / ("trojan-" + options_.address + "-" + std::to_string(++sequence))) {
  std::filesystem::create_directories(dir_);
  const auto leaf = issueServerCertificate(authority.pem(), {options_.serverName});
  writeFile(dir_ / "cert.pem", leaf.certificate);
  writeFile(dir_ / "key.pem", leaf.privateKey);
  // Another test may take the free port first; then try another.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    if (options_.port > 0 && attempt > 0) break;
    const int port = options_.port > 0 ? options_.port : freePort(options_.address);
    if (port > 0 && launch(port)) port_ = port;
  }
  if (port_ == 0) throw std::runtime_error("trojan server did not start on " + options_.address + ": " + log());
}

TrojanNode::~TrojanNode() { terminate(); }

bool TrojanNode::launch(int port) {
  const Json config = {
      {"run_type", "server"},
      {"local_addr", options_.address},
      {"local_port", port},
      {"remote_addr", "127.0.0.1"},
      {"remote_port", 9},  // discard: nothing answers there
      {"password", Json::array({options_.password})},
      {"log_level", 1},
      {"ssl",
       {{"cert", (dir_ / "cert.pem").string()},
        {"key", (dir_ / "key.pem").string()},
        {"key_password", ""},
        {"prefer_server_cipher", true},
        {"alpn", Json::array({"http/1.1"})},
        {"reuse_session", true},
        {"session_ticket", false},
        {"session_timeout", 600},
        {"plain_http_response", ""},
        {"curves", ""},
        {"dhparam", ""}}},
      {"tcp",
       {{"prefer_ipv4", true},
        {"no_delay", true},
        {"keep_alive", true},
        {"reuse_port", false},
        {"fast_open", false},
        {"fast_open_qlen", 20}}},
      {"mysql", {{"enabled", false}}},
  };
  writeFile(dir_ / "config.json", config.dump(2));
  std::filesystem::remove(dir_ / "server.log");

  const std::string configPath = (dir_ / "config.json").string();
  const std::string logPath = (dir_ / "server.log").string();
  const std::string outPath = (dir_ / "stdout.txt").string();
  const auto program = findProgram("trojan");
  if (program.empty()) throw std::runtime_error("trojan is not installed (scripts/install-deps installs it)");
  std::vector<std::string> args = {program, "-c", configPath, "-l", logPath};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("cannot start trojan: ") + std::strerror(errno));
  if (pid == 0) {
    // The node ends with the test process, also when a test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    zvk::core::closeDescriptorsAboveStandardStreams();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;

  // Ready once it accepts; gone when it could not bind.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (accepts(options_.address, port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  terminate();
  return false;
}

void TrojanNode::terminate() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::kill(pid_, SIGCONT);  // a paused server takes the signal only once it runs
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void TrojanNode::pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void TrojanNode::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::string TrojanNode::log() const { return readFile(dir_ / "server.log"); }

bool TrojanNode::carried(const std::string& destination) const {
  return log().find("requested connection to " + destination) != std::string::npos;
}

Json TrojanNode::nodeRecord(int nodeId, const std::string& name) const {
  return Json{{"node_id", nodeId},
              {"name", name},
              {"server_ip", options_.address},
              {"server_port", port_},
              {"password", options_.password},
              {"ssl_sni", options_.serverName},
              {"protocols", Json::array({"trojan"})},
              {"reality_only", false},
              {"connect_status", "NORMAL"},
              {"load_state", 1},
              {"load_speed", 20}};
}

}  // namespace zvk::standins
