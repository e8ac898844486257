// The data-plane probe: while connected, a round every 60 s (foreground) or
// 180 s resolves a public name, opens TCP connections to a domestic and an
// overseas address directly and sends a request through the tunnel. A dead
// tunnel on a live network opens an outage (the route watch then repairs the
// main route), is confirmed by two extra rounds and, three times in a row, asks
// for the guarded core restart; a dead network only counts full failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/async.h"

namespace zvk::proxy {

// A probe address: "host:port" (port 443 when left out; IPv6 in brackets).
struct ProbeAddress {
  std::string host;
  int port = 443;
  static std::optional<ProbeAddress> parse(const std::string& text);
};

class DataPlane {
 public:
  static constexpr int kFailuresBeforeRestart = 3;

  // Settings (node settings) and their defaults.
  static constexpr const char* kDnsHostKey = "dataPlaneDnsHost";
  static constexpr const char* kDomesticKey = "dataPlaneDomesticProbe";
  static constexpr const char* kOverseasKey = "dataPlaneOverseasProbe";
  // The defaults: public targets, which a run on stand-ins replaces with its own.
  static inline std::string defaultDnsHost = "dns.alidns.com";
  static inline std::string defaultDomestic = "223.5.5.5:443";
  static inline std::string defaultOverseas = "1.1.1.1:443";

  static void install(asio::any_io_executor executor);
  static void uninstall();

  static void start(const std::string& reason);
  static void stop(const std::string& reason);
  static bool running();
  static int periodSeconds();

  static Task<void> runRound();
  static Task<bool> probeDnsResolve();

  static int fullFailCount();
  static int tunnelFailCount();
  static int controllerUnresponsiveCount();
  // The route check's count of unanswered controllers; the new count.
  static int noteControllerUnresponsive();
  static void clearControllerUnresponsive();
  static void clearTunnelFails();
  // Full and tunnel failures (a restart).
  static void clearFailCounts();
  // All three (a switched main route).
  static void clearCounters();

  static void resetForTests();
};

// "[data-plane] " + text under the proxy service's tag.
void dataPlaneLog(const std::string& text);

}  // namespace zvk::proxy
