// Test fixture: the service's transport endpoints over StandinTransport, with
// scripted answers, reachable in-process or through the loopback server.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "core/async/clock.h"
#include "core/transport/v2_client.h"
#include "service/transport/loopback_http.h"
#include "service/transport/standin_transport.h"

namespace zvk::standins::testing {

inline constexpr std::int64_t kMerchant = 1001;
// In seconds, like nowSec and the issue's times; skewMs and the request clock are in milliseconds.
inline constexpr std::int64_t kDay = 86400;

// Echoes what the service read out of the payload.
inline std::string echoApi(const OpenedRequest& r) {
  // The body goes in as a string, not as parsed JSON, so a test has to parse twice to reach a
  // field in it.
  return zvk::Json{{"code", 0}, {"method", r.method}, {"path", r.path}, {"body", r.bodyJson}}.dump();
}

// The transport refers to keys, so keys must stay declared before it. Tests steer the service by
// changing its public fields between calls.
struct TestService {
  using Scripted = std::function<Bytes(const OpenedRequest&, TestService&)>;

  StandinKeys keys{kMerchant};
  StandinTransport transport{keys};
  StandinIssue issue;
  Bytes manifest;
  int manifestStatus = 200;
  int postStatus = 200;
  int gets = 0;
  int posts = 0;
  std::int64_t skewMs = 0;
  // One entry is used up by each request that opens. Requests stopped earlier, by postStatus or an
  // outer failure, leave the queue as it is.
  std::deque<Scripted> script;
  std::vector<OpenedRequest> seen;
  std::function<std::string(const OpenedRequest&)> api = echoApi;

  explicit TestService(std::int64_t nowSec) {
    keys.addTransportKey(1, 0, nowSec + 365 * kDay);
    issue.floor = nowSec;
    issue.expires = nowSec + 30 * kDay;
    publish();
  }
  // The manifest is a signed snapshot: changes to keys or issue reach clients after the next
  // publish().
  void publish() { manifest = keys.manifest(issue); }

  LoopbackResponse handle(const LoopbackRequest& request) {
    if (request.method == "GET" && request.target == "/e/v2k") {
      ++gets;
      return {manifestStatus, manifestStatus == 200 ? manifest : Bytes{}};
    }
    if (request.method != "POST" || request.target != "/e/v2") return {404, {}};
    // Counted before any check on the status or body, so failed attempts and the client's own
    // repeats are included.
    ++posts;
    if (postStatus != 200) return {postStatus, {}};
    // Opening here feeds seen and the script, and serve() opens the same bytes again. That is
    // harmless because open() changes nothing. A scripted answer skips serve(), so neither the
    // clock nor the request id is checked for it and the id is not remembered.
    auto outcome = transport.open(request.body);
    if (!outcome.request) return {200, Bytes{static_cast<std::uint8_t>(outcome.outerCode)}};
    seen.push_back(*outcome.request);
    if (!script.empty()) {
      // Taken off the queue before it runs, so the step itself may add to the script.
      auto next = std::move(script.front());
      script.pop_front();
      return {200, next(*outcome.request, *this)};
    }
    // Shifting the service's clock makes the client look slow or fast: with skewMs at 600000 its
    // requests appear ten minutes old.
    return {200, transport.serve(request.body, core::Clock::current().wallMs() + skewMs, api)};
  }

  // A sealed answer with just a status (and body).
  static Scripted status(int code, Bytes body = {}) {
    return [code, body](const OpenedRequest& r, TestService& s) {
      StandinAnswer answer;
      answer.status = code;
      answer.body = body;
      return s.transport.seal(r, answer);
    };
  }
  static Scripted raw(Bytes bytes) {
    return [bytes](const OpenedRequest&, TestService&) { return bytes; };
  }
  // A correct answer changed afterwards.
  static Scripted altered(std::function<void(Bytes&)> change) {
    return [change](const OpenedRequest& r, TestService& s) {
      StandinAnswer answer;
      answer.body = core::crypto::toBytes(R"({"code":0})");
      // The change is made after sealing, so it damages the bytes on the wire and not the
      // plaintext.
      auto bytes = s.transport.seal(r, answer);
      change(bytes);
      return bytes;
    };
  }
};

// V2Http straight into a TestService, no sockets.
class InProcessHttp final : public core::V2Http {
 public:
  // Holds a reference, so the service must outlive this object.
  explicit InProcessHttp(TestService& service) : service_(service) {}
  bool failNetwork = false;

  Task<core::V2HttpResult> get(std::string url) override { co_return route("GET", std::move(url), {}); }
  Task<core::V2HttpResult> postBytes(std::string url, Bytes body) override {
    co_return route("POST", std::move(url), std::move(body));
  }

 private:
  core::V2HttpResult route(const char* method, std::string url, Bytes body) {
    if (failNetwork) throw std::runtime_error("connection refused");
    const auto at = url.find("/e/");
    auto answer = service_.handle({method, url.substr(at), std::move(body)});
    if (answer.hangUp) throw std::runtime_error("connection reset");
    return {answer.status, std::move(answer.body)};
  }
  TestService& service_;
};

class MemoryStateStore final : public core::V2StateStore {
 public:
  // A test can fill this before the client loads its state, or read it afterwards to see what was
  // stored last.
  std::optional<zvk::Json> saved;
  int saves = 0;
  std::optional<zvk::Json> load() override { return saved; }
  Task<void> save(zvk::Json state) override {
    saved = std::move(state);
    ++saves;
    co_return;
  }
};

}  // namespace zvk::standins::testing
