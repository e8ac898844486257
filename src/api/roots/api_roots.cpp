// Which API root the next request uses, consecutive failures per root, the
// switch after the second failure in a row and the merchant blacklist.
#include <algorithm>

#include "api/api.h"
#include "api/build_values.h"
#include "appdata/app_data.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/util/json_fields.h"
#include "core/util/tools.h"
#include "diag/net_diagnostic_log.h"

namespace zvk::api {

std::string Api::defaultRoot_ = build_values::kDefaultRoot;
std::string Api::rootListText_ = build_values::kRootList;

namespace {

core::Logger& log() { return core::Logger::get("/common/Api"); }

std::string trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::int64_t failures(const std::string& root) {
  const auto& map = Api::apiHostRetryMap();
  auto it = map.find(root);
  return it == map.end() || !it->is_number_integer() ? 0 : it->get<std::int64_t>();
}

}  // namespace

std::string Api::forcedApiUrl() {
  if (!core::Settings::initialized()) return {};
  const auto value = core::Settings::getSystem("forcedApiUrl");
  return value.is_string() ? value.get<std::string>() : std::string();
}

void Api::setBuiltInRoots(std::string defaultRoot, std::string listText) {
  defaultRoot_ = std::move(defaultRoot);
  rootListText_ = std::move(listText);
}

void Api::resetForTests() {
  deviceId_.clear();
  userAgent_.clear();
  machineGuidHash_.clear();
  userToken_.clear();
  runtimeApiRootUrl_.clear();
  apiHostRetryMap_ = Json::object();
  merchantBlacklist_.clear();
}

std::string Api::normalizeRootUrl(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::string Api::getApiRootUrl() {
  if (!runtimeApiRootUrl_.empty() && !isMerchantBlacklisted(runtimeApiRootUrl_)) return runtimeApiRootUrl_;
  if (auto forced = forcedApiUrl(); !forced.empty()) return forced;
  if (auto stored = core::field::text(appdata::AppData::localData, "apiRootUrl"); !stored.empty() && !isMerchantBlacklisted(stored)) {
    return stored;
  }
  return defaultRoot_;
}

std::vector<std::string> Api::getBaseUrlList() {
  std::vector<std::string> roots;
  if (rootListText_.starts_with("{CONF_")) return roots;
  std::string_view rest = rootListText_;
  while (true) {
    const auto comma = rest.find(',');
    auto piece = trimmed(rest.substr(0, comma));
    if (!piece.empty() && (piece.starts_with("http://") || piece.starts_with("https://")) &&
        piece.find('{') == std::string::npos) {
      roots.push_back(std::move(piece));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return roots;
}

std::vector<std::string> Api::pickRaceCandidates(std::size_t maximum) {
  std::vector<std::string> gathered;
  if (auto stored = core::field::text(appdata::AppData::localData, "apiRootUrl"); !stored.empty()) gathered.push_back(stored);
  for (auto& root : getBaseUrlList()) gathered.push_back(std::move(root));
  gathered.push_back(defaultRoot_);

  const auto current = normalizeRootUrl(getApiRootUrl());
  std::vector<std::string> candidates;
  for (const auto& root : gathered) {
    auto normal = normalizeRootUrl(root);
    if (normal.empty() || isMerchantBlacklisted(normal) || normal == current) continue;
    if (std::find(candidates.begin(), candidates.end(), normal) == candidates.end()) candidates.push_back(normal);
  }
  for (std::size_t i = candidates.size(); i > 1; --i) {
    const auto j = static_cast<std::size_t>(core::Tools::randInt(0, static_cast<std::int64_t>(i)));
    std::swap(candidates[i - 1], candidates[j]);
  }
  if (candidates.size() > maximum) candidates.resize(maximum);
  return candidates;
}

std::string Api::pickNextHealthyUrl(const std::string& failedRoot) {
  const auto failed = normalizeRootUrl(failedRoot);
  for (const auto& candidate : pickRaceCandidates(8)) {
    auto normal = normalizeRootUrl(candidate);
    if (!normal.empty() && normal != failed && failures(normal) == 0) return normal;
  }
  if (auto alt = normalizeRootUrl(core::field::text(appdata::AppData::pageLinkData, "api_alt")); !alt.empty() && alt != failed) {
    return alt;
  }
  if (auto fallback = normalizeRootUrl(defaultRoot_); fallback != failed) return fallback;
  return {};
}

void Api::assumeBadApiRootUrl(const std::string& root) {
  const auto failed = normalizeRootUrl(root);
  if (failed.empty() || failed != normalizeRootUrl(getApiRootUrl())) return;
  const auto count = failures(failed) + 1;
  apiHostRetryMap_[failed] = count;
  if (count > 1) {
    apiHostRetryMap_[failed] = 0;
    const auto next = pickNextHealthyUrl(failed);
    if (!next.empty() && next != failed) {
      if (!appdata::AppData::pageLinkData.is_object()) appdata::AppData::pageLinkData = Json::object();
      appdata::AppData::pageLinkData["api_alt"] = failed;
      if (!appdata::AppData::localData.is_object()) appdata::AppData::localData = Json::object();
      appdata::AppData::localData["apiRootUrl"] = next;
      if (normalizeRootUrl(runtimeApiRootUrl_) == failed) runtimeApiRootUrl_ = next;
      apiHostRetryMap_[next] = 0;
      diag::NetDiagnosticLog::logUrlSwitch(failed, "连续失败超过1次", next);
    } else {
      log().log("_assumeBadApiRootUrl: 未找到可切换的备用地址，维持当前");
    }
  }
  log().log("_assumeBadApiRootUrl, data: " + apiHostRetryMap_.dump());
}

void Api::assumeGoodApiRootUrl(const std::string& root) {
  const auto good = normalizeRootUrl(root);
  if (good.empty() || good != normalizeRootUrl(getApiRootUrl())) return;
  if (!appdata::AppData::localData.is_object()) appdata::AppData::localData = Json::object();
  appdata::AppData::localData["apiRootUrl"] = good;
  apiHostRetryMap_[good] = 0;
}

void Api::handleMerchantMismatch(const std::string& rootText) {
  const auto root = normalizeRootUrl(rootText);
  if (root.empty()) return;
  if (!isAutoSelectedUrl(root)) {
    log().log("商户ID不匹配(30018)，手填/默认地址仅提醒不拉黑: " + root);
    return;
  }
  const bool wasCurrent = root == normalizeRootUrl(getApiRootUrl());
  addMerchantBlacklist(root);
  if (!wasCurrent) return;
  if (normalizeRootUrl(runtimeApiRootUrl_) == root) runtimeApiRootUrl_.clear();
  if (normalizeRootUrl(core::field::text(appdata::AppData::localData, "apiRootUrl")) == root) {
    appdata::AppData::localData["apiRootUrl"] = "";
  }
  const auto next = pickNextHealthyUrl(root);
  if (!next.empty() && next != root) {
    if (!appdata::AppData::localData.is_object()) appdata::AppData::localData = Json::object();
    appdata::AppData::localData["apiRootUrl"] = next;
    apiHostRetryMap_[next] = 0;
    diag::NetDiagnosticLog::logUrlSwitch(root, "商户ID不匹配(30018)拉黑", next);
  }
  log().log("商户ID不匹配(30018)，已拉黑并切换: " + root + " -> " + (next.empty() ? std::string("(无备用)") : next));
}

void Api::addMerchantBlacklist(const std::string& root) {
  auto normal = normalizeRootUrl(root);
  if (!normal.empty()) merchantBlacklist_.insert(std::move(normal));
}

bool Api::isMerchantBlacklisted(const std::string& root) {
  if (root.empty()) return false;
  return merchantBlacklist_.contains(normalizeRootUrl(root));
}

bool Api::isAutoSelectedUrl(const std::string& root) {
  if (root.empty()) return false;
  const auto normal = normalizeRootUrl(root);
  if (auto forced = normalizeRootUrl(forcedApiUrl()); !forced.empty() && forced == normal) return false;
  return normal != normalizeRootUrl(defaultRoot_);
}

}  // namespace zvk::api
