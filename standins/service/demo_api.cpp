#include "demo_api.h"

#include <chrono>

#include "diagnosis_answers.h"
#include "feedback.h"
#include "paths/demo_app_data.h"
#include "paths/devices.h"
#include "paths/path_table.h"

#include <cstdio>
#include <functional>

#include <openssl/rand.h>

namespace zvk::standins {

std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

namespace {

Json node(int id, const std::string& name, const char* flag, const std::string& address, const std::string& secret,
          const char* status = "NORMAL") {
  return Json{{"node_id", id},
              {"name", name},
              {"image_url", flag},
              {"server_ip", address},
              {"server_port", 443},
              {"password", secret},
              {"ssl_sni", ""},
              {"protocols", Json::array({"trojan"})},
              {"reality_only", false},
              {"connect_status", status},
              {"load_state", 1},
              {"load_speed", 20}};
}

// A REALITY entry of the kind the service hands out beside a node's trojan entry.
Json realityEntry() {
  return Json{{"type", "vless-reality"},      {"port", 8443},
              {"server_name", "www.example.com"}, {"public_key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
              {"short_id", "0123abcd"},         {"flow", "xtls-rprx-vision"},
              {"fingerprint", "chrome"}};
}

// Other entries of the demo servers, as the service lists them ("IP:" prefixes included).
Json failoverMap() {
  return Json{{"127.0.0.2", Json::array({"IP:127.0.0.12"})}, {"127.0.0.3", Json::array({"127.0.0.13"})}};
}

}  // namespace

DemoApi::DemoApi()
    : token_(randomHex(16)),
      nodeSecret_(randomHex(12)),
      password_(randomHex(8)),
      accounts_(Account{.userId = 10001, .email = kDemoEmail, .password = password_, .token = token_,
                        .fields = demoUserFields()}),
      feedback_(std::make_shared<FeedbackImages>()),
      paths_(std::make_unique<PathTable>()) {
  // The demo user runs on a temporary account: its password is shown on the card.
  accounts_.update(token_, [this](Account& a) {
    a.fields["password_raw"] = password_;
    a.devices = demoDevices();
    a.history = true;
  });
  for (auto* area : {addAppPaths, addAccountPaths, addDevicePaths, addShopPaths, addMessagePaths, addRulePaths, addProbePaths,
                     addReportPaths}) {
    area(*paths_, *this);
  }
}

DemoApi::~DemoApi() = default;

Json DemoApi::appData() const { return appData(accounts_.forToken(token_)); }

Json DemoApi::appData(const Account& account) const {
  Json reality = node(4, "本地 REALITY", "us", "127.0.0.5", nodeSecret_);
  reality["protocols"] = Json::array({realityEntry()});
  std::int64_t reported = serverTimeMs_;
  if (reported == 0 && liveServerTime_) {
    reported = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  Json data = withServerTime(reported, Json{
      {"user_data", account.userData()},
      {"node_group_list",
       Json::array({
           {{"name", "演示线路"},
            {"node_list", Json::array({node(1, "本地演示 1", "hk", "127.0.0.2", nodeSecret_),
                                       node(2, "本地演示 2", "jp", "127.0.0.3", nodeSecret_)})}},
           {{"name", "备用线路"}, {"node_list", Json::array({node(3, "本地备用", "sg", "127.0.0.4", nodeSecret_, "BAN_LOW_LEVEL")})}},
           {{"name", "REALITY 线路"}, {"node_list", Json::array({reality})}},
       })},
      {"node_group_list_hash", "0123456789abcdef"},
      {"page_link_data", {{"api_alt", ""}}},
      {"enum_data", {{"node_entry_failover_map", failoverMap()}}},
      {"enum_data_hot", {{"node_entry_failover_map", failoverMap()}}},
      {"app_version_data", {{"version_full", "1.0.0"}}},
  });
  std::lock_guard lock(patchMutex_);
  layDemoAppData(data, account, {plainRoot_, tlsRoot_, linkRoot_.empty() ? tlsRoot_ : linkRoot_});
  for (auto& group : data["node_group_list"])
    for (auto& n : group["node_list"])
      if (const auto it = nodePatches_.find(n["node_id"].get<int>()); it != nodePatches_.end())
        for (const auto& [key, value] : it->second.items()) n[key] = value;
  // Changed node data is a new list: a client holding the old hash gets it whole.
  if (!nodePatches_.empty() || !account.collectedNodes.empty()) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(data["node_group_list"].dump()));
    data["node_group_list_hash"] = hash;
  }
  // The enum maps hold enums that stand alone: a patch's enum replaces the
  // demo's of its name and leaves the others (the nodes' failover map beside
  // the feedback types). Every other field is replaced whole.
  for (const auto& [key, value] : appPatch_.items()) {
    Json& field = data[key];
    if (key.starts_with("enum_data") && value.is_object() && field.is_object()) {
      for (const auto& [name, e] : value.items()) field[name] = e;
    } else {
      field = value;
    }
  }
  if (!appMergePatch_.empty()) data.merge_patch(appMergePatch_);
  return data;
}

InnerAnswer DemoApi::handle(const InnerRequest& request) const { return paths_->handle(request); }

}  // namespace zvk::standins
