// The headless quick connect: the node data fetched with the access the
// runner's request carries, the stored configuration rebuilt for it. Nothing
// is read from or kept in the store, the settings or the cached API data, and
// nothing is logged (the request holds the sign-in token).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/request/http_client.h"
#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/transport/v2_http.h"
#include "core/util/json.h"

namespace zvk::proxy {

class QuickConnectRefresh {
 public:
  static constexpr std::int64_t kConnectTimeoutMs = 8000;
  static constexpr core::Clock::Ms kOverallLimit{15'000};
  static constexpr std::size_t kMaxReplyBytes = 4'194'304;
  static constexpr char kCaps[] = "reality,health,reality_only";

  // The configuration text to start. Throws psox::QuickConnectError with its word, or the
  // HTTP client's, the transport's or the cipher's error; ends by 15 s.
  static Task<std::string> refresh(Json request);
  // The configuration text for a decrypted reply: the request's own text when nothing changed.
  static std::string apply(const Json& request, const std::string& reply);
  // "invalid_api" unless an absolute http(s) URL with a host and no user information, query or fragment.
  static bool validRoot(const std::string& root);
  static bool validDevice(const std::string& device);
};

// The transport client's HTTP over the refresh's client: no redirects, a
// fixed runtime user agent, replies above 4 MiB fail with "api_size".
class QuickConnectV2Http final : public core::V2Http {
 public:
  explicit QuickConnectV2Http(api::HttpClient& client) : client_(client) {}
  Task<core::V2HttpResult> get(std::string url) override;
  Task<core::V2HttpResult> postBytes(std::string url, core::crypto::Bytes body) override;
  // A reply overran the limit; the transport reports it as a network failure of its own.
  bool replyTooLong() const { return replyTooLong_; }

 private:
  Task<core::V2HttpResult> send(std::string method, std::string url, std::string body, bool binary);
  api::HttpClient& client_;
  bool replyTooLong_ = false;
};

// The transport client's state for one refresh only.
class MemoryV2Store final : public core::V2StateStore {
 public:
  std::optional<Json> load() override { return state_; }
  Task<void> save(Json state) override {
    state_ = std::move(state);
    co_return;
  }

 private:
  std::optional<Json> state_;
};

}  // namespace zvk::proxy
