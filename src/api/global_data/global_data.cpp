#include "api/global_data/global_data.h"

#include <algorithm>
#include <ctime>

#include "api/api.h"
#include "api/global_data/answer_fields.h"
#include "api/global_data/data_update_policy.h"
#include "api/identity/client_identity.h"
#include "api/request/app_transport_v2.h"
#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/util/json_parse.h"
#include "core/util/text.h"
#include "api/global_data/node_group_delta.h"
#include "psox/android_antiblock.h"

namespace zvk::api {

namespace global_data {

namespace {

std::string twoDigits(std::int64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool isEmptyValue(const Json* value) {
  if (value == nullptr || value->is_null()) return true;
  if (value->is_string()) return value->get_ref<const std::string&>().empty();
  if (value->is_array() || value->is_object()) return value->empty();
  return false;
}

std::int64_t userId(const Json& data) {
  const Json* user = member(data, "user_data");
  const Json* id = user == nullptr ? nullptr : member(*user, "user_id");
  if (id == nullptr) return 0;
  if (id->is_number_integer()) return id->get<std::int64_t>();
  if (id->is_string()) return core::text::parseInt(id->get<std::string>()).value_or(0);
  return 0;
}

// The cached answer's data, or null when the local data holds none that parses.
Json cachedData() {
  const Json* raw = member(appdata::AppData::localData, "apiRawData");
  if (raw == nullptr || raw->is_null()) return Json();
  const Json document = appdata::AppData::getApiBodyByRaw(*raw);
  const Json* data = member(document, "data");
  return data == nullptr ? Json() : *data;
}

}  // namespace

std::string timezoneHeaderValue(std::int64_t offsetSeconds, std::string_view zoneName) {
  const std::int64_t absolute = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  const std::int64_t hours = absolute / 3600;
  const std::int64_t minutes = absolute / 60 - 60 * hours;
  const std::string offset = std::string("UTC") + (offsetSeconds < 0 ? "-" : "+") + twoDigits(hours) + ":" +
                             twoDigits(minutes);
  return zoneName.empty() ? offset : std::string(zoneName) + ";" + offset;
}

std::vector<std::string> requestedFields(const std::string& fields) {
  if (core::text::toUpper(fields) == "ALL") return {};
  if (!fields.empty()) return core::text::split(fields, ',');
  return DataUpdatePolicy::getFieldsToUpdateWithLocalCheck();
}

Json mergeData(const Json& cachedIn, Json fresh, const std::vector<std::string>& requested) {
  Json cached = cachedIn;
  if (fresh.is_object()) NodeGroupDelta::restore(fresh, cached);

  const std::int64_t cachedUser = userId(cached);
  const std::int64_t freshUser = userId(fresh);
  const bool userChanged = freshUser > 0 && freshUser != cachedUser;

  // Read before anything is erased: erasing from an ordered map moves the
  // entries behind the erased one.
  const Json* freshGroups = member(fresh, "node_group_list");
  const bool freshHasKey = freshGroups != nullptr;
  const bool freshIsList = freshHasKey && freshGroups->is_array();
  const bool freshEmptyList = freshIsList && freshGroups->empty();
  if (contains(requested, "node_group_list") || freshHasKey || userChanged) cached.erase("antiblock_arm");
  if ((!freshIsList || freshEmptyList) && fresh.is_object()) fresh.erase("antiblock_arm");

  const Json* cachedGroups = member(cached, "node_group_list");
  if (cachedGroups != nullptr && cachedGroups->is_array()) {
    if (freshEmptyList || (userChanged && !freshIsList)) {
      cached["node_group_list"] = psox::AndroidAntiblock::retainLegacyNodes(*cachedGroups);
    }
  }

  if (!fresh.is_object()) return cached;
  for (auto& [key, value] : fresh.items()) {
    const Json* old = member(cached, key.c_str());
    const bool keepsCached = key == "user_data" || key == "node_group_list" || key == "product_group_list" ||
                             key == "faq_group_list";
    if (keepsCached && isEmptyValue(&value) && !isEmptyValue(old)) continue;
    if (old != nullptr && old->is_object() && value.is_object()) {
      Api::deepMerge(cached[key], value);
    } else {
      cached[key] = value;
    }
  }
  return cached;
}

}  // namespace global_data

std::string Api::getClientTimezoneHeaderValue() {
  const LocalTimeZone zone = WindowsClientInfo::platform().localTimeZone();
  return global_data::timezoneHeaderValue(zone.offsetSeconds, zone.name);
}

void Api::deepMerge(Json& target, const Json& source) {
  for (const auto& [key, value] : source.items()) {
    const auto existing = target.find(key);
    if (existing != target.end() && existing->is_object() && value.is_object()) {
      deepMerge(*existing, value);
    } else {
      target[key] = value;
    }
  }
}

Task<std::optional<std::string>> Api::getGlobalData(std::string fields, std::optional<core::CancelToken> cancelToken,
                                                    int renew) {
  const std::vector<std::string> requested = global_data::requestedFields(fields);
  const std::string joined = core::text::join(requested, ",");

  RequestOptions options;
  if (renew != 1) options.extraHeaders = Json{{"X-Client-Timezone", Api::getClientTimezoneHeaderValue()}};
  const bool connected = appdata::AppData::connectionState() == appdata::ProxyConnectionState::connected;
  options.params = Json{{"connected", connected ? 1 : 0}, {"force_load", 1}, {"fields", joined}};
  if (renew != 1 && global_data::contains(requested, "node_group_list")) {
    const Json* raw = member(appdata::AppData::localData, "apiRawData");
    if (raw != nullptr && !raw->is_null()) {
      const Json data = global_data::cachedData();
      options.params["ngl_hash"] = NodeGroupDelta::requestHash(data.is_object() ? &data : nullptr);
    }
  }
  options.ignoreOkMessage = renew != 1;
  options.ignoreErrorMessage = renew != 1;
  options.needReturnRaw = true;
  options.headerRemoveToken = renew == 1;
  options.cancelToken = cancelToken;

  Json answer = co_await Api::invokeRequest("GET", renew == 1 ? "/user/account/renew" : "/user/app", options);
  if (cancelToken && cancelToken->cancelled()) co_return std::nullopt;
  if (!Api::isResponseOk(answer, false)) co_return std::nullopt;
  // A refusal must not stand in for fresh data: only its code and message go on, marked.
  if (!Api::isResponseOk(answer, true)) {
    Json code = answer.is_object() ? answer.value("code", Json()) : Json();
    if (!code.is_number_integer()) co_return std::nullopt;
    Json message = answer.value("message", Json(""));
    co_return Json{{"code", std::move(code)}, {"message", message.is_string() ? message : Json("")}, {"_refused", true}}
        .dump();
  }

  if (renew != 1) core::spawnDetached(co_await asio::this_coro::executor, AppTransportV2::maybeRefreshDictionary());

  if (!joined.empty()) {
    for (const auto& field : requested) DataUpdatePolicy::stamp(field);
  } else {
    for (const auto& [field, interval] : DataUpdatePolicy::fields()) DataUpdatePolicy::stamp(field);
  }

  std::string raw = answer.value("_api_raw_response", std::string());
  if (!requested.empty()) {
    try {
      const Json cached = global_data::cachedData();
      Json document = core::parseJson(raw);
      if (cached.is_object() && document.is_object() && document.contains("data") && !document["data"].is_null()) {
        document["data"] = global_data::mergeData(cached, std::move(document["data"]), requested);
        raw = document.dump();
      }
    } catch (const std::exception& e) {
      core::Logger::get("/common/Api").log(std::string("合并本地数据失败: ") + e.what());
    }
  }
  Api::apiSuccess = true;
  co_return raw;
}

}  // namespace zvk::api
