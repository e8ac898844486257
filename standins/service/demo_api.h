// The service's API paths with demo data: what every channel answers once it
// has opened the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "nlohmann/json.hpp"

namespace zvk::standins {

using Json = nlohmann::ordered_json;

class FeedbackImages;  // feedback.h

struct InnerRequest {
  std::string channel;  // "plain", "legacy" or "transport"
  std::string method;
  std::string path;
  Json params = Json::object();
  Json headers = Json::object();
};

struct InnerAnswer {
  int status = 200;
  std::string body;  // JSON text
};

// A random text of 2 * bytes lower-case hexadecimal digits.
std::string randomHex(std::size_t bytes);

class DemoApi {
 public:
  DemoApi();
  InnerAnswer handle(const InnerRequest& request) const;

  // The demo global data ("/user/app"): nodes 1 and 2 usable, node 3 banned
  // ("connect_status" "BAN_LOW_LEVEL"), then the patch's fields over them.
  Json appData() const;
  // Fields that replace the demo data's (tests: empty or hostile node lists).
  void setAppPatch(Json patch) {
    std::lock_guard lock(patchMutex_);
    appPatch_ = std::move(patch);
  }
  const std::string& demoToken() const { return token_; }
  // POST "/user/account/login" accepts the demo e-mail with this password (random per service).
  static constexpr const char* kDemoEmail = "demo@example.com";
  const std::string& demoPassword() const { return password_; }
  // The feedback image paths' state (feedback.h).
  FeedbackImages& feedback() const { return *feedback_; }
  const std::shared_ptr<FeedbackImages>& feedbackShared() const { return feedback_; }
  // 0: no server time in the answers.
  void setServerTimeMs(std::int64_t wallMs) { serverTimeMs_ = wallMs; }
  void setDictionary(int id, std::string base64) {
    dictionaryId_ = id;
    dictionary_ = std::move(base64);
  }

 private:
  std::string token_;
  std::string nodeSecret_;
  std::string password_;
  int dictionaryId_ = 0;
  std::string dictionary_;
  std::shared_ptr<FeedbackImages> feedback_;
  std::atomic<std::int64_t> serverTimeMs_{0};
  mutable std::mutex patchMutex_;
  Json appPatch_ = Json::object();
};

}  // namespace zvk::standins
