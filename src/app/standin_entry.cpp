#include "app/standin_entry.h"

#include <fstream>
#include <sstream>
#include <string>

#include "api/api.h"
#include "api/request/app_transport_v2.h"
#include "api/request/tls_policy.h"
#include "api/roots/cloud_api.h"
#include "core/fs/path_text.h"
#include "core/log/logger.h"
#include "core/util/environment.h"
#include "core/util/json.h"
#include "proxy/self_heal/data_plane.h"
#include "psox/exit/probe_targets.h"
#include "psox/exit/windows_reality.h"

namespace zvk::app {

namespace {

core::Logger& log() { return core::Logger::get("/main"); }

std::string env(const char* name) { return core::environment(name); }

bool loadTrust(const std::string& file) {
  // `pathOf` turns the text into a path, so that a folder named in another script still opens.
  std::ifstream in(core::fs::pathOf(file));
  std::stringstream text;
  text << in.rdbuf();
  const auto trust = Json::parse(text.str(), nullptr, false);
  // A file that did not open leaves `in` failed; bad JSON gives a discarded value, which is not an
  // object. An empty object passes and changes nothing.
  if (!in || !trust.is_object()) {
    log().log("开发信任文件不可用: " + file);
    return false;
  }
  if (trust.contains("ca_pem") && trust["ca_pem"].is_string()) api::TlsPolicy::addTrustAnchorPem(trust["ca_pem"].get<std::string>());
  // `manifest` and `merchant` are read only beside a `root_public` string.
  if (trust.contains("root_public") && trust["root_public"].is_string()) {
    api::TransportBuildValues values;
    values.rootPublicHex = trust["root_public"].get<std::string>();
    values.bootstrapManifestBase64 = trust.value("manifest", "");
    values.merchantId = trust.value("merchant", "1001");
    api::AppTransportV2::setBuildValues(values);
  }
  return true;
}

// What the app would otherwise reach on the internet, pointed at the stand-ins.
bool applyTargets(const std::string& text) {
  // Checked before any target is assigned, so malformed text changes none of them.
  const auto targets = Json::parse(text, nullptr, false);
  if (!targets.is_object()) {
    log().log("开发目标无效");
    return false;
  }
  // Leaves `into` as it was when the key is missing or not a string, so a partial object overrides
  // only what it names.
  auto text_of = [&](const char* key, std::string& into) {
    if (targets.contains(key) && targets[key].is_string()) into = targets[key].get<std::string>();
  };
  if (targets.contains("manifests") && targets["manifests"].is_array()) {
    std::vector<std::string> urls;
    for (const auto& url : targets["manifests"]) {
      // Entries that are not strings are dropped: ["a", 5, "b"] gives two URLs. An array without
      // strings still replaces the list, with an empty one.
      if (url.is_string()) urls.push_back(url.get<std::string>());
    }
    api::CloudApi::setBuiltInFallbackUrls(std::move(urls));
  }
  // The troubleshooter's plain-HTTP checks of the computer's network.
  if (targets.contains("plainChecks") && targets["plainChecks"].is_array()) {
    std::vector<std::string> urls;
    for (const auto& url : targets["plainChecks"]) {
      if (url.is_string()) urls.push_back(url.get<std::string>());
    }
    psox::ProbeTargets::plainCheckUrls = std::move(urls);
  }
  // This target is set through a function, so it goes by way of a local, where empty means that
  // nothing was given. The targets below are written in place.
  std::string ipEcho;
  text_of("ipEcho", ipEcho);
  if (!ipEcho.empty()) api::CloudApi::setIpEchoUrl(ipEcho);
  text_of("connectivityCheck", psox::WindowsReality::connectivityCheckUrl);
  text_of("secondaryCheck", psox::WindowsReality::secondaryConnectivityCheckUrl);
  text_of("trace", psox::WindowsReality::traceUrl);
  // The connection probe's own pages.
  text_of("exitIp", psox::ProbeTargets::exitIpUrl);
  text_of("geolocationHost", psox::ProbeTargets::geolocationHost);
  text_of("probePage", psox::ProbeTargets::externalProbePageUrl);
  // The data-plane keys come from `DataPlane` itself, so its constants decide the names the JSON
  // must use.
  text_of(proxy::DataPlane::kDnsHostKey, proxy::DataPlane::defaultDnsHost);
  text_of(proxy::DataPlane::kDomesticKey, proxy::DataPlane::defaultDomestic);
  text_of(proxy::DataPlane::kOverseasKey, proxy::DataPlane::defaultOverseas);
  return true;
}

}  // namespace

bool applyStandinEnvironment() {
  const auto trust = env("ZVK_STANDIN_TRUST");
  if (!trust.empty() && !loadTrust(trust)) return false;
  const auto root = env("ZVK_STANDIN_ROOT");
  if (!root.empty()) {
    // Tests the prefix only, before either setter runs, so a refused root leaves the roots
    // unchanged. It also returns before the targets are read.
    if (root.rfind("http://", 0) != 0 && root.rfind("https://", 0) != 0) {
      log().log("开发接口地址无效");
      return false;
    }
    api::Api::setBuiltInRoots(root, root);
    api::Api::setRuntimeApiRootUrl(root);
  }
  const auto targets = env("ZVK_STANDIN_TARGETS");
  if (!targets.empty() && !applyTargets(targets)) return false;
  return true;
}

}  // namespace zvk::app
