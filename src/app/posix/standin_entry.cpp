#include "app/standin_entry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "api/api.h"
#include "api/request/app_transport_v2.h"
#include "api/request/tls_policy.h"
#include "core/log/logger.h"
#include "core/util/json.h"

namespace zvk::app {

namespace {

core::Logger& log() { return core::Logger::get("/main"); }

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool loadTrust(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // Parsing without exceptions gives a discarded value on bad JSON, which `is_object` then
  // refuses.
  const auto trust = Json::parse(text.str(), nullptr, false);
  if (!in || !trust.is_object()) {
    log().log("开发信任文件不可用: " + file);
    return false;
  }
  if (trust.contains("ca_pem") && trust["ca_pem"].is_string()) api::TlsPolicy::addTrustAnchorPem(trust["ca_pem"].get<std::string>());
  // The manifest and merchant count only beside a `root_public` string; without one the transport
  // values stay untouched.
  if (trust.contains("root_public") && trust["root_public"].is_string()) {
    api::TransportBuildValues values;
    values.rootPublicHex = trust["root_public"].get<std::string>();
    values.bootstrapManifestBase64 = trust.value("manifest", "");
    values.merchantId = trust.value("merchant", "1001");
    api::AppTransportV2::setBuildValues(values);
  }
  return true;
}

}  // namespace

bool applyStandinEnvironment() {
  const auto trust = env("ZVK_STANDIN_TRUST");
  if (!trust.empty() && !loadTrust(trust)) return false;
  const auto root = env("ZVK_STANDIN_ROOT");
  if (!root.empty()) {
    // `rfind` from position 0 tests the prefix alone. The check precedes both setters, so a
    // refused root changes neither.
    if (root.rfind("http://", 0) != 0 && root.rfind("https://", 0) != 0) {
      log().log("开发接口地址无效");
      return false;
    }
    api::Api::setBuiltInRoots(root, root);
    api::Api::setRuntimeApiRootUrl(root);
  }
  return true;
}

}  // namespace zvk::app
