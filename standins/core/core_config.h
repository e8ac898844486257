// The configuration the stand-in core runs: its shape is checked the way the
// proxy core checks it, and the parts the stand-in acts on are read out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "hosts_map.h"

namespace zvk::standins {

struct OutboundSpec {
  std::string tag;
  std::string type;  // direct, block, trojan, vless, selector
  std::string server;
  int serverPort = 0;
  std::string secret;         // trojan password, vless uuid
  bool tls = false;           // trojan: TLS to the server
  bool tlsInsecure = false;   // no certificate check
  std::string tlsServerName;  // SNI and the name the certificate must carry; the server when empty
  std::vector<std::string> members;  // selector
  std::string defaultMember;         // selector: the configured default (first member when absent)
};

struct InboundSpec {
  std::string tag;
  std::string type;  // mixed, http, socks, tun
  std::string listen;
  int listenPort = 0;
  // mixed, socks, http: who may use it (user name, password); anyone when empty.
  std::vector<std::pair<std::string, std::string>> users;
};

struct CoreConfig {
  Json document;
  std::string logLevel = "info";
  bool logTimestamp = false;
  std::string logOutput;
  std::vector<InboundSpec> inbounds;
  std::vector<OutboundSpec> outbounds;  // configuration order
  Json routeRules = Json::array();
  std::string routeFinal;  // first outbound when absent
  std::string controllerHost;
  int controllerPort = 0;  // 0: no controller
  std::string controllerSecret;
  std::vector<std::string> ruleSets;  // the declared rule-set tags
  HostsMap hosts;                     // from the core's environment, not the document

  const OutboundSpec* outbound(const std::string& tag) const;
};

// Reads and checks a configuration document. The error text is the core's:
// "decode config at <path>: ..." or "start service: ...".
struct ConfigResult {
  std::optional<CoreConfig> config;
  std::string error;
};
ConfigResult checkConfig(const Json& document, const std::string& path);
ConfigResult loadConfigFile(const std::string& path);

}  // namespace zvk::standins
