// zvk-standin-nodes: trojan nodes and an address echo on loopback, for
// running the client against the stand-in service by hand or in a browser test.
//   zvk-standin-nodes --dir DIR [--count N]
// Starts N nodes (127.0.0.2 upwards, each also on 127.0.0.12 upwards, the other
// address the failover map offers) signed by a private authority in DIR and
// an HTTP echo on 127.0.0.1 that answers "node:ADDRESS" when a node carried the
// request, else "direct" (the client sends loopback addresses direct; the name
// 127.1 goes through a node, and so does the core's delay test), and GET /last
// with the answer of the request before; writes DIR/nodes.json {"ca_file", "echo", "patch", "exits"} where "patch" is
// the service's node_group_list and failover map over these nodes (zvk-standin-service
// --app-patch) and "exits" each node's address and process, by which the service
// tells a request a node carried; then serves until SIGINT or SIGTERM.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "trojan/trojan_node.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

// The echo's name that only the nodes resolve: to the core "127.1" is a host
// name, which it never looks up under the loopback rule, and the nodes'
// resolver reads it as 127.0.0.1; so a request for it passed through a node.
constexpr const char* kNodesOnly = "127.1";

// The echo names the node whose log shows it carried a request to the echo.
class Echo {
 public:
  explicit Echo(const std::vector<std::unique_ptr<zvk::standins::TrojanNode>>& nodes)
      : nodes_(&nodes), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~Echo() {
    stopping_ = true;
    boost::system::error_code ec;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  void serve() {
    while (!stopping_) {
      boost::system::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec || stopping_) continue;
      std::string request;
      char c = 0;
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192 &&
             asio::read(socket, asio::buffer(&c, 1), ec) == 1) {
        request.push_back(c);
      }
      std::string body = request.rfind("GET /last ", 0) == 0 ? last_ : carrier();
      if (request.rfind("GET /last ", 0) != 0) last_ = body;
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      asio::write(socket, asio::buffer(answer), ec);
    }
  }

  // The node whose log shows it carried a request to the echo since the last
  // look; the log line can trail the connection by a moment.
  std::string carrier() {
    const auto port = ":" + std::to_string(this->port());
    for (int attempt = 0; attempt < 20; ++attempt) {
      for (const auto& node : *nodes_) {
        const auto log = node->log();
        for (const auto* host : {"127.0.0.1", kNodesOnly}) {
          const auto at = log.find(std::string("requested connection to ") + host + port, seen_[node.get()]);
          if (at != std::string::npos) {
            seen_[node.get()] = at + 1;
            return "node:" + node->address();
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "direct";
  }

  const std::vector<std::unique_ptr<zvk::standins::TrojanNode>>* nodes_;
  std::string last_ = "none";
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::map<const void*, std::size_t> seen_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int count = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
  }
  if (dir.empty() || count < 1 || count > 8) {
    std::fprintf(stderr, "usage: zvk-standin-nodes --dir DIR [--count 1..8]\n");
    return 2;
  }
  try {
    zvk::standins::TrojanAuthority authority(dir);
    std::vector<std::unique_ptr<zvk::standins::TrojanNode>> nodes;
    static const char* kNames[] = {"香港 01", "东京 02", "新加坡 03", "洛杉矶 04", "伦敦 05", "法兰克福 06", "首尔 07", "悉尼 08"};
    // The client draws these codes from its own flag pictures.
    static const char* kFlags[] = {"hk", "jp", "sg", "us", "gb", "de", "kr", "au"};
    zvk::Json main = zvk::Json::array(), backup = zvk::Json::array(), failover = zvk::Json::object();
    for (int i = 0; i < count; ++i) {
      zvk::standins::TrojanNodeOptions options;
      options.address = "127.0.0." + std::to_string(2 + i);
      options.password = "node-" + std::to_string(i + 1) + "-secret";
      options.serverName = "node" + std::to_string(i + 1) + ".test";
      nodes.push_back(std::make_unique<zvk::standins::TrojanNode>(authority, options));
      auto record = nodes.back()->nodeRecord(i + 1, kNames[i]);
      record["image_url"] = kFlags[i];
      (i < 2 ? main : backup).push_back(std::move(record));
      // The same server on another address, which the failover map offers.
      options.port = nodes.back()->port();
      options.address = "127.0.0." + std::to_string(12 + i);
      nodes.push_back(std::make_unique<zvk::standins::TrojanNode>(authority, options));
      failover["127.0.0." + std::to_string(2 + i)] = zvk::Json::array({"IP:" + options.address});
    }
    zvk::Json groups = zvk::Json::array({{{"name", "精选线路"}, {"node_list", main}}});
    if (!backup.empty()) groups.push_back({{"name", "备用线路"}, {"node_list", backup}});
    Echo echo(nodes);
    zvk::Json exits = zvk::Json::array();
    for (const auto& node : nodes) exits.push_back({{"address", node->address()}, {"pid", node->pid()}});
    const zvk::Json enumData = {{"node_entry_failover_map", failover}};
    const zvk::Json out = {{"ca_file", authority.caFile().string()},
                           {"echo", echo.port()},
                           {"patch", {{"node_group_list", groups}, {"enum_data", enumData}, {"enum_data_hot", enumData}}},
                           {"exits", std::move(exits)}};
    std::ofstream(dir + "/nodes.json.tmp") << out.dump(2) << "\n";
    std::rename((dir + "/nodes.json.tmp").c_str(), (dir + "/nodes.json").c_str());
    std::printf("nodes %d echo %d\n", count, echo.port());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested) ::pause();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvk-standin-nodes: %s\n", e.what());
    return 1;
  }
  return 0;
}
