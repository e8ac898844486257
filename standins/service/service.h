// The stand-in for the service's HTTP API: plain HTTP and HTTPS listeners on
// loopback that serve the API paths through the plain, legacy and transport
// channels, with per-path fault switches. Runs on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "certs.h"
#include "demo_api.h"
#include "faults.h"
#include "node_exits.h"

namespace zvk::standins {
class EnvelopeInbox;
}

namespace zvk::standins {

struct ServiceOptions {
  std::string host = "127.0.0.1";
  std::uint16_t plainPort = 0;      // 0: any free port
  std::uint16_t tlsPort = 0;
  std::uint16_t untrustedPort = 0;  // HTTPS with a certificate of an authority nobody trusts
  // The host of "base_url" (under which the client asks the exit-IP tool) when
  // not `host`; the trusted certificate names it too.
  std::string linkHost;
  // The nodes whose connections answer as their address (the exit-IP answers).
  std::vector<NodeExit> nodeExits;
};

struct ReceivedRequest {
  std::string channel;
  std::string method;
  std::string path;
  Json params;
  Json headers;
};

// Opens and seals one channel's envelope; given the inner request handler.
// Answers nullopt when the request is not this channel's.
struct ChannelAnswer {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
  bool reset = false;
  int delayMs = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set for a hostile fault: the connection gets these raw bytes instead.
  std::optional<Fault> hostile;
};
using InnerHandler = std::function<ChannelAnswer(InnerRequest)>;

class StandinService {
 public:
  explicit StandinService(ServiceOptions options = {});
  ~StandinService();
  StandinService(const StandinService&) = delete;
  StandinService& operator=(const StandinService&) = delete;

  // Binds the listeners and starts serving; throws when a port cannot be bound.
  void start();
  void stop();

  std::string plainRoot() const;
  std::string tlsRoot() const;
  std::string untrustedRoot() const;
  // The authority that signed the trusted HTTPS listener's certificate (PEM).
  const std::string& authorityPem() const { return authority_.certificate; }
  const DemoApi& api() const { return api_; }
  // What reached the crash-report envelope endpoint.
  EnvelopeInbox& envelopes() const { return *envelopes_; }
  DemoApi& api() { return api_; }
  void setAppPatch(Json patch) { api_.setAppPatch(std::move(patch)); }
  // {"ca_pem": ..., and the transport's "root_public" and "manifest" when it has one}
  Json trustDocument() const;
  void setTrustExtras(Json extras);
  // The compression dictionary that "/user/app/transport-dict" hands out.
  void setDictionary(int id, std::string base64);
  // The time "/user/app" reports in app_image_text_data.server_time; 0 (the
  // default) reports none.
  void setServerTimeMs(std::int64_t wallMs);

  void setFault(const std::string& path, Fault fault);
  void clearFaults();

  std::vector<ReceivedRequest> received() const;
  // The reports posted to "/user/client-log" in the order they came, on any channel, each
  // {"type", "reason", "tags", "context"} with maps the form channel sent as texts decoded.
  std::vector<Json> clientLogReports() const;
  std::size_t countReceived(const std::string& path) const;
  void clearReceived();

  // The channel handlers see every request before the plain channel does.
  using Channel = std::function<std::optional<ChannelAnswer>(const std::string& method, const std::string& target,
                                                             const std::string& contentType, const std::string& body,
                                                             const InnerHandler& inner)>;
  void addChannel(Channel channel);

  struct Impl;

 private:
  ChannelAnswer serveInner(InnerRequest request);

  ServiceOptions options_;
  Pem authority_;
  DemoApi api_;
  std::shared_ptr<EnvelopeInbox> envelopes_;
  mutable std::mutex mutex_;
  std::map<std::string, Fault> faults_;
  Json trustExtras_ = Json::object();
  std::vector<ReceivedRequest> received_;
  std::vector<Channel> channels_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zvk::standins
