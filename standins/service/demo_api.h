// The service's API paths with demo data: what every channel answers once it
// has opened the request. The paths themselves are a table (paths/), one file
// per area of the service.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "nlohmann/json.hpp"
#include "service/paths/account_book.h"

namespace zvk::standins {

using Json = nlohmann::ordered_json;

class FeedbackImages;  // feedback.h
class PathTable;       // paths/path_table.h

struct InnerRequest {
  std::string channel;  // "plain", "legacy" or "transport"
  std::string method;
  std::string path;
  Json params = Json::object();
  Json headers = Json::object();
  std::string peer;  // the caller's address as the listener saw it ("127.0.0.2"); empty in-process
};

struct InnerAnswer {
  int status = 200;
  std::string body;         // JSON text unless contentType says otherwise
  std::string contentType;  // empty: JSON
  int delayMs = 0;          // the answer waits this long before it is sent
};

// A random text of 2 * bytes lower-case hexadecimal digits.
std::string randomHex(std::size_t bytes);

class DemoApi {
 public:
  DemoApi();
  ~DemoApi();
  DemoApi(const DemoApi&) = delete;
  DemoApi& operator=(const DemoApi&) = delete;
  InnerAnswer handle(const InnerRequest& request) const;

  // The demo global data ("/user/app"): nodes 1 and 2 usable, node 3 banned
  // ("connect_status" "BAN_LOW_LEVEL"), node 4 with a REALITY entry beside its
  // trojan one; a failover map (in "enum_data" and "enum_data_hot") that gives
  // nodes 1 and 2 another loopback entry each; "app_version_data" naming this
  // build's version; the nodes' flags hk, jp, sg and us; then the node
  // patches over their nodes and the patch's fields over everything. The user
  // is the demo account's.
  Json appData() const;
  // The same for the account's user.
  Json appData(const Account& account) const;
  // Fields laid over demo node `id` from the next answer on (tests: the server
  // moves a node, changes its password); an empty map removes the patch.
  void setNodePatch(int id, Json fields) {
    std::lock_guard lock(patchMutex_);
    if (fields.is_object() && !fields.empty()) {
      nodePatches_[id] = std::move(fields);
    } else {
      nodePatches_.erase(id);
    }
  }
  // The demo nodes' password (a random text per service); node 4's REALITY uuid derives from it.
  const std::string& nodeSecret() const { return nodeSecret_; }
  // Fields that replace the demo data's (tests: empty or hostile node lists);
  // in the enum maps, the enums it names.
  void setAppPatch(Json patch) {
    std::lock_guard lock(patchMutex_);
    appPatch_ = std::move(patch);
  }
  // A JSON merge patch (RFC 7386) over the data after that: changes single
  // menu links, display switches or texts; null removes a key.
  void setAppMergePatch(Json patch) {
    std::lock_guard lock(patchMutex_);
    appMergePatch_ = std::move(patch);
  }
  // The listeners' roots: the absolute page links point at them, and
  // "base_url" at `links` (the TLS root when empty).
  void setRoots(std::string plain, std::string tls, std::string links = {}) {
    std::lock_guard lock(patchMutex_);
    plainRoot_ = std::move(plain);
    tlsRoot_ = std::move(tls);
    linkRoot_ = std::move(links);
  }
  std::pair<std::string, std::string> roots() const {
    std::lock_guard lock(patchMutex_);
    return {plainRoot_, tlsRoot_};
  }
  const std::string& demoToken() const { return token_; }
  // POST "/user/account/login" accepts the demo e-mail with this password (random per service).
  static constexpr const char* kDemoEmail = "demo@example.com";
  const std::string& demoPassword() const { return password_; }
  // Every account, the demo one first; each token answers for its own.
  AccountBook& accounts() { return accounts_; }
  const AccountBook& accounts() const { return accounts_; }
  // The feedback image paths' state (feedback.h).
  FeedbackImages& feedback() const { return *feedback_; }
  const std::shared_ptr<FeedbackImages>& feedbackShared() const { return feedback_; }
  // false: "/user/feedback/submit" answers without "message_id" (a feedback the service merged).
  void setFeedbackMessageIds(bool on) { feedbackMessageIds_ = on; }
  bool feedbackMessageIds() const { return feedbackMessageIds_; }
  // 0: no server time in the answers.
  void setServerTimeMs(std::int64_t wallMs) { serverTimeMs_ = wallMs; }
  std::int64_t serverTimeMs() const { return serverTimeMs_; }
  // On: every answer reports the wall clock of its making, as the real service
  // does (the stand-in program); a fixed time set above wins.
  void setLiveServerTime(bool on) { liveServerTime_ = on; }
  void setDictionary(int id, std::string base64) {
    std::lock_guard lock(patchMutex_);
    dictionaryId_ = id;
    dictionary_ = std::move(base64);
  }
  // {id, Base64}; id 0: none.
  std::pair<int, std::string> dictionary() const {
    std::lock_guard lock(patchMutex_);
    return {dictionaryId_, dictionary_};
  }

 private:
  std::string token_;
  std::string nodeSecret_;
  std::string password_;
  AccountBook accounts_;
  int dictionaryId_ = 0;
  std::string dictionary_;
  std::shared_ptr<FeedbackImages> feedback_;
  std::atomic<std::int64_t> serverTimeMs_{0};
  std::atomic<bool> liveServerTime_{false};
  std::atomic<bool> feedbackMessageIds_{true};
  mutable std::mutex patchMutex_;
  Json appPatch_ = Json::object();
  Json appMergePatch_ = Json::object();
  std::string plainRoot_, tlsRoot_, linkRoot_;
  std::map<int, Json> nodePatches_;
  std::unique_ptr<PathTable> paths_;
};

}  // namespace zvk::standins
