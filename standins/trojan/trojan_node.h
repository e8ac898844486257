// A trojan node for tests: Debian's `trojan` server (found on PATH) on a
// loopback address and a free port, with a certificate for the node's server
// name signed by a private authority, the node's password and a log of its own,
// so a test sees which node carried a request. The fall-back that trojan hands
// unauthenticated connections to is a closed port: a wrong password carries
// nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/util/json.h"
#include "service/certs.h"
#include "trojan/platform/trojan_server.h"

namespace zvk::standins {

// The authority that signs every node's certificate; `caFile` is what a core
// trusts (SSL_CERT_FILE for a stand-in core).
class TrojanAuthority {
 public:
  explicit TrojanAuthority(std::filesystem::path dir);
  const Pem& pem() const { return pem_; }
  const std::filesystem::path& caFile() const { return caFile_; }
  const std::filesystem::path& dir() const { return dir_; }
  // A folder under dir() of its own for each node it issues for.
  std::filesystem::path nextNodeDir(const std::string& address) const {
    return dir_ / ("trojan-" + address + "-" + std::to_string(++nodes_));
  }

 private:
  std::filesystem::path dir_;
  Pem pem_;
  std::filesystem::path caFile_;
  mutable int nodes_ = 0;
};

struct TrojanNodeOptions {
  std::string address = "127.0.0.2";
  std::string password;
  std::string serverName = "node.test";
  int port = 0;  // 0: a free port
};

class TrojanNode {
 public:
  // Throws std::runtime_error when the server cannot be started.
  TrojanNode(const TrojanAuthority& authority, TrojanNodeOptions options);
  ~TrojanNode();
  TrojanNode(const TrojanNode&) = delete;
  TrojanNode& operator=(const TrojanNode&) = delete;

  const std::string& address() const { return options_.address; }
  int port() const { return port_; }
  // The server's process: what holds the connections it opens for its clients.
  std::int64_t pid() const { return server_ ? server_->pid() : -1; }
  const std::string& password() const { return options_.password; }
  const std::string& serverName() const { return options_.serverName; }
  // The server's log text so far.
  std::string log() const;
  // Whether the server was asked, by a client that knew the password, to connect to "host:port".
  bool carried(const std::string& destination) const;
  // SIGSTOP and SIGCONT: a stopped server still accepts TCP (the kernel queues
  // the connections) and answers nothing, as a node whose process hangs.
  void pause();
  void resume();
  // A NodeRecord for this node, as the service hands it out ("connect_status" "NORMAL").
  Json nodeRecord(int nodeId, const std::string& name) const;

 private:
  bool launch(int port);

  TrojanNodeOptions options_;
  std::filesystem::path dir_;
  int port_ = 0;
  std::unique_ptr<TrojanServer> server_;
};

}  // namespace zvk::standins
