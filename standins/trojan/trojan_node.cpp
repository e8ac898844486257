/*
 * Runs a real trojan server process for a test node and ties its life to the node object. The
 * authority writes its CA certificate to disk, and each node then gets a folder, a leaf
 * certificate signed by that authority and a config file. The node's constructor tries ports
 * through launch(), which polls until the server accepts; port_ stays 0 until one attempt
 * succeeds, and the constructor throws if none does. Afterwards log() and carried() read the
 * server's log file anew on each call.
 */
#include "trojan/trojan_node.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <boost/asio/ip/tcp.hpp>

namespace zvk::standins {

namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed open or write leaves the stream in a failed state, so this one check after the flush
  // covers both.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as empty text, so log() gives "" while the server has written
// nothing.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A port on the address that nobody listens on right now.
int freePort(const std::string& address) {
  asio::io_context io;
  boost::system::error_code ec;
  tcp::acceptor acceptor(io);
  const tcp::endpoint where(asio::ip::make_address_v4(address, ec), 0);
  if (!ec) acceptor.open(tcp::v4(), ec);
  if (!ec) acceptor.bind(where, ec);
  // This overwrites ec, yet an earlier failure still ends in 0: an acceptor that never opened
  // gives an error here, and one that did not bind has no port to report.
  const auto bound = acceptor.local_endpoint(ec);
  return ec ? 0 : bound.port();
}

bool accepts(const std::string& address, int port) {
  asio::io_context io;
  boost::system::error_code ec;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4(address, ec), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

}  // namespace

// caFile_ is built from dir_ because the parameter has already been moved from; that relies on
// dir_ being declared first.
TrojanAuthority::TrojanAuthority(std::filesystem::path dir)
    : dir_(std::move(dir)), pem_(makeAuthority("zevkaro test nodes")), caFile_(dir_ / "trojan-ca.pem") {
  std::filesystem::create_directories(dir_);
  writeFile(caFile_, pem_.certificate);
}

TrojanNode::TrojanNode(const TrojanAuthority& authority, TrojanNodeOptions options)
    : options_(std::move(options)),
      dir_(authority.nextNodeDir(options_.address)) {
  std::filesystem::create_directories(dir_);
  const auto leaf = issueServerCertificate(authority.pem(), {options_.serverName});
  writeFile(dir_ / "cert.pem", leaf.certificate);
  writeFile(dir_ / "key.pem", leaf.privateKey);
  // Another test may take the free port first; then try another.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    // A fixed port gets a single attempt, while a free port is picked anew up to five times.
    if (options_.port > 0 && attempt > 0) break;
    const int port = options_.port > 0 ? options_.port : freePort(options_.address);
    if (port > 0 && launch(port)) port_ = port;
  }
  if (port_ == 0) throw std::runtime_error("trojan server did not start on " + options_.address + ": " + log());
}

TrojanNode::~TrojanNode() = default;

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
       {{"cert", serverPath(dir_ / "cert.pem")},
        {"key", serverPath(dir_ / "key.pem")},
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
  // Without this, log() and carried() could find text from an earlier attempt. Removing a file
  // that does not exist is no error.
  std::filesystem::remove(dir_ / "server.log");

  // A port that already answers is another's: its answers would pass for this server's.
  if (accepts(options_.address, port)) return false;
  server_ = std::make_unique<TrojanServer>(dir_ / "config.json", dir_ / "server.log", dir_ / "stdout.txt");

  // Ready once it accepts; gone when it could not bind.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before the probe, so a server that could not bind ends the wait at once instead of
    // after 20 seconds.
    if (server_->ended()) break;
    if (accepts(options_.address, port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a timeout the process may still be running; dropping it here keeps a failed attempt from
  // leaving a server behind.
  server_.reset();
  return false;
}

void TrojanNode::pause() {
  if (server_) server_->pause();
}

void TrojanNode::resume() {
  if (server_) server_->resume();
}

std::string TrojanNode::log() const { return readFile(dir_ / "server.log"); }

bool TrojanNode::carried(const std::string& destination) const {
  return log().find("requested connection to " + destination) != std::string::npos;
}

// Gives port_, the port really in use, since options_.port may be 0.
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
