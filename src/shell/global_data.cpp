// The global-data cache: fetching and applying the service's answer, the
// endpoint race of the first fetch and the account renewal. Persistence and
// the start-up load are in global_data_store.cpp.
#include <algorithm>

#include "api/api.h"
#include "api/global_data/answer_fields.h"
#include "api/telemetry/network_health_telemetry.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/util/text.h"
#include "diag/net_diagnostic_log.h"
#include "proxy/proxy_seams.h"
#include "shell/global.h"
#include "shell/global_data_internal.h"

namespace zvk::shell {

namespace {

constexpr std::int64_t kReuseSeconds = 120;
constexpr std::int64_t kSizeLogSeconds = 120;
constexpr auto kCheckDelay = std::chrono::seconds(5);

core::Logger& logger() { return core::Logger::get("/common/Global"); }

using api::intOf;
using api::member;

std::string lengthOf(const Json& raw) {
  if (raw.is_null()) return "0";
  return std::to_string(raw.is_string() ? raw.get_ref<const std::string&>().size() : raw.dump().size());
}

bool developerOptions() {
  try {
    return core::Settings::getSystem("developerOptions") == true;
  } catch (const std::exception&) {
    return false;
  }
}

std::int64_t nowSeconds() { return core::Clock::current().wallMs() / 1000; }

void dispatchUpdateUi(const std::shared_ptr<ScaffoldContext>& ctx) {
  try {
    ctx->updateUI();
  } catch (const std::exception& e) {
    logger().log(std::string("dispatch onUpdateUIAction skipped: ") + e.what());
  }
}

void dispatchCheckLater(std::weak_ptr<ScaffoldContext> weak) {
  global_data::spawn([](std::weak_ptr<ScaffoldContext> weak) -> Task<void> {
    co_await core::Clock::current().sleep(kCheckDelay);
    auto ctx = weak.lock();
    if (!ctx) co_return;
    try {
      ctx->checkGlobalApiResult();
    } catch (const std::exception& e) {
      logger().log(std::string("dispatch onCheckGlobalApiResultAction skipped: ") + e.what());
    }
  }(std::move(weak)));
}

// The answer's code as an integer; a missing one reads as 0.
int codeOf(const Json& answer) {
  const Json* code = member(answer, "code");
  if (code == nullptr || code->is_null()) return 0;
  if (code->is_number_integer()) return static_cast<int>(code->get<std::int64_t>());
  if (code->is_string()) return static_cast<int>(intOf(code));
  return -1;
}

// The first groups of the list with their nodes, reality-only nodes dropped and without "protocols".
Json legacyGroupsOf(const Json& groups) {
  Json kept = Json::array();
  if (!groups.is_array()) return kept;
  for (const auto& group : groups) {
    const Json* nodes = member(group, "node_list");
    if (nodes == nullptr || !nodes->is_array()) continue;
    Json list = Json::array();
    for (const auto& node : *nodes) {
      if (!node.is_object() || node.value("reality_only", Json()) == true) continue;
      Json copy = node;
      copy.erase("protocols");
      list.push_back(std::move(copy));
    }
    if (list.empty()) continue;
    Json copy = group;
    copy["node_list"] = std::move(list);
    kept.push_back(std::move(copy));
  }
  return kept;
}

void logFieldSizes(const Json& data) {
  auto& state = global_data::state();
  if (!developerOptions()) return;
  const std::int64_t now = nowSeconds();
  if (state.lastSizeLogSeconds && now - *state.lastSizeLogSeconds < kSizeLogSeconds) return;
  state.lastSizeLogSeconds = now;
  try {
    std::vector<std::pair<std::string, std::size_t>> sizes;
    std::size_t total = 0;
    if (data.is_object()) {
      for (const auto& [key, value] : data.items()) {
        std::size_t bytes = 0;
        try {
          bytes = value.dump().size();
        } catch (const std::exception&) {
        }
        total += bytes;
        sizes.emplace_back(key, bytes);
      }
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string top;
    for (std::size_t i = 0; i < sizes.size() && i < 8; ++i) {
      if (i > 0) top += ", ";
      top += sizes[i].first + "=" + std::to_string(sizes[i].second) + "B";
    }
    const Json* raw = member(Global::localData, "apiRawData");
    const std::size_t rawBytes = raw != nullptr && raw->is_string() ? raw->get_ref<const std::string&>().size() : 0;
    logger().log("[api-size] raw=" + std::to_string(rawBytes) + "B, dataTotal=" + std::to_string(total) +
                 "B, top=" + top);
  } catch (const std::exception& e) {
    logger().log(std::string("[api-size] stat error: ") + e.what());
  }
}

bool isRefusalText(const std::string& raw) {
  return global_data::isRefusal(Json::parse(raw, nullptr, false));
}

// One fetch of the answer text; nothing on failure, the refusal text when the service refused.
Task<std::optional<std::string>> fetchOnce(const GlobalDataUpdate& options) {
  std::string fields = options.fields;
  std::optional<core::CancelToken> token = options.cancelToken;
  co_return co_await api::Api::getGlobalData(std::move(fields), std::move(token));
}

}  // namespace

namespace global_data {

DataState& state() {
  static DataState s;
  return s;
}

void rememberLoop(const asio::any_io_executor& executor) {
  if (!state().executor) state().executor = executor;
}

void spawn(Task<void> task) {
  if (state().executor) core::spawnDetached(*state().executor, std::move(task));
}

bool isRefusal(const Json& answer) { return answer.is_object() && answer.value(kRefusedMarker, false) == true; }

bool refuseMalformedFields(Json& answer, const Json* previousData) {
  if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_object()) return false;
  Json& data = answer["data"];
  if (!data.contains("node_group_list")) return false;
  const std::string fault = api::nodeGroupListFault(data["node_group_list"]);
  if (fault.empty()) return false;
  // Refused whole: the list in use and the one on disk stay as they are.
  logger().log("node_group_list 结构异常，已拒绝: " + fault);
  const Json* previousGroups = previousData == nullptr ? nullptr : member(*previousData, "node_group_list");
  if (previousGroups != nullptr && api::nodeGroupListFault(*previousGroups).empty()) {
    data["node_group_list"] = *previousGroups;
  } else {
    data.erase("node_group_list");
  }
  return true;
}

}  // namespace global_data

GlobalDataChanges& Global::dataChanges() {
  static GlobalDataChanges changes;
  return changes;
}

const std::vector<std::string>& Global::hotFields() {
  static const std::vector<std::string> fields = {"user_data",           "node_group_list",  "antiblock_arm",
                                                  "unread_message_data", "ui_visible_data",  "app_title",
                                                  "enum_data_hot"};
  return fields;
}

const std::vector<std::string>& Global::protectedFields() {
  static const std::vector<std::string> fields = {"user_data", "node_group_list", "product_group_list",
                                                  "faq_group_list"};
  return fields;
}

bool Global::isEmptyValue(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

Task<bool> Global::updateGlobalData(bool isInit, GlobalDataUpdate options) {
  global_data::rememberLoop(co_await asio::this_coro::executor);
  auto& state = global_data::state();
  const auto cancelled = [&options] { return options.cancelToken && options.cancelToken->cancelled(); };
  const std::int64_t now = nowSeconds();
  Json raw;
  bool local = false;
  if (isInit || state.lastFetchSeconds + kReuseSeconds < now) {
    co_await api::Api::initEnvironment();
    if (cancelled()) co_return false;
    state.lastFetchSeconds = now;
    logger().log("请求全局接口数据中, API: " + api::Api::getApiRootUrl());
    auto fetched = co_await fetchOnce(options);
    logger().log("返回全局接口数据长度: " + std::to_string(fetched ? fetched->size() : 0));
    if (cancelled()) co_return false;
    // A refusal is retried too: a merchant mismatch has moved to another root by now.
    if (!fetched || isRefusalText(*fetched)) {
      logger().log("重试，请求全局接口数据...");
      fetched = co_await fetchOnce(options);
      logger().log("重试，返回全局接口数据长度: " + std::to_string(fetched ? fetched->size() : 0));
    }
    if (fetched) raw = std::move(*fetched);
  } else {
    logger().log("使用上次数据，下次请求时间: " + std::to_string(state.lastFetchSeconds + kReuseSeconds - now) + "s后");
    raw = localData.is_object() ? localData.value("apiRawData", Json()) : Json();
    local = true;
  }
  if (cancelled()) co_return false;
  if (raw.is_null()) {
    state.lastFetchSeconds = 0;
    co_return false;
  }
  updateData(raw, local);
  // A refusal is no fresh data: the next call asks the network again.
  if (!local && lastAnswerCode != 0) state.lastFetchSeconds = 0;

  std::shared_ptr<ScaffoldContext> ctx = options.ctx ? options.ctx : scaffoldContext.lock();
  if (ctx) {
    dispatchUpdateUi(ctx);
    if (options.needDispatchCheckResult) dispatchCheckLater(ctx);
  }
  if (options.onUpdated) options.onUpdated();
  co_return true;
}

bool Global::updateData(const Json& raw, bool isLocalData) {
  Json answer;
  if (!raw.is_null()) answer = getApiBodyByRaw(raw);
  if (!answer.is_object()) {
    // The last good answer stays: a broken text must not unload the data.
    logger().log("apiBody解析失败: 长度=" + lengthOf(raw));
    return false;
  }
  const int code = codeOf(answer);
  if (code != 0 || global_data::isRefusal(answer)) {
    // Only the code reaches the checks: a refusal caches nothing.
    lastAnswerCode = code;
    logger().log("updateData时，返回码异常: 长度=" + lengthOf(raw) + ", code=" + std::to_string(code));
    if (auto ctx = scaffoldContext.lock()) {
      try {
        ctx->checkGlobalApiResult();
      } catch (const std::exception& e) {
        logger().log(std::string("dispatch onCheckGlobalApiResultAction skipped: ") + e.what());
      }
    }
    return false;
  }
  Json* data = answer.contains("data") ? &answer["data"] : nullptr;
  if (data != nullptr && !data->is_null() && !data->is_object()) {
    logger().log(std::string("apiBody解析失败: data 不是 Map，实际类型：") + data->type_name());
    return false;
  }
  const Json* previous = member(apiBody, "data");
  const bool rewritten = global_data::refuseMalformedFields(answer, previous);
  // A reused copy says nothing of the account's current state.
  if (!isLocalData) lastAnswerCode = 0;
  answer["_is_local_data"] = isLocalData;
  localData["apiRawData"] = rewritten ? Json(answer.dump()) : (raw.is_string() ? raw : Json(raw.dump()));
  apiBody = std::move(answer);
  loadGlobalData(apiBody);
  global_data::spawn(save());
  dataChanges().notify();
  return true;
}

void Global::loadGlobalData(const Json& answer) {
  const bool local = answer.is_object() && answer.value("_is_local_data", Json(false)) == true;
  static const Json kEmpty = Json::object();
  const Json* dataPtr = member(answer, "data");
  const Json& data = dataPtr != nullptr && dataPtr->is_object() ? *dataPtr : kEmpty;
  if (!localData.is_object()) localData = defaultLocalData();

  // 1. The sign-in token.
  const Json* user = member(data, "user_data");
  const Json* token = user == nullptr ? nullptr : member(*user, "token");
  const std::string tokenText = token != nullptr && token->is_string() ? token->get<std::string>() : std::string();
  if (!tokenText.empty() || local) api::Api::setUserToken(tokenText);

  // 2. Maps that a network answer without them leaves alone.
  const auto takeMap = [&](const char* key, Json& target) {
    const Json* value = member(data, key);
    if (value != nullptr && value->is_object()) {
      target = *value;
    } else if (local) {
      target = Json::object();
    }
  };
  takeMap("ui_visible_data", uiVisibleData);
  takeMap("page_link_data", pageLinkData);
  takeMap("app_image_text_data", imageTextData);

  // 3. Enumerations, the hot ones over the cold.
  Json enums = Json::object();
  if (const Json* cold = member(data, "enum_data"); cold != nullptr && cold->is_object()) enums = *cold;
  if (const Json* hot = member(data, "enum_data_hot"); hot != nullptr && hot->is_object()) {
    for (const auto& [key, value] : hot->items()) enums[key] = value;
  }
  if (!enums.empty() || local) enumData = std::move(enums);

  // 4. Node groups.
  const Json* groups = member(data, "node_group_list");
  if (!local && groups != nullptr && groups->is_array()) nodeGroupListWasEmpty = groups->empty();
  if (groups != nullptr && groups->is_array() && !groups->empty()) {
    nodeGroupList = *groups;
  } else if (!local && groups != nullptr && groups->is_array()) {
    nodeGroupList = legacyGroupsOf(nodeGroupList);
  } else if (local && (!nodeGroupList.is_array() || nodeGroupList.empty())) {
    nodeGroupList = groups != nullptr && groups->is_array() ? *groups : Json::array();
  }

  // 5. Plans and FAQ.
  const auto takeList = [&](const char* key, Json& target) {
    const Json* value = member(data, key);
    if (value != nullptr && value->is_array() && !value->empty()) {
      target = *value;
    } else if (local && (!target.is_array() || target.empty())) {
      target = value != nullptr && value->is_array() ? *value : Json::array();
    }
  };
  takeList("product_group_list", productGroupList);
  takeList("faq_group_list", faqGroupList);

  // 6. The user.
  if (user != nullptr && user->is_object() && !user->empty()) {
    localData["user"] = *user;
  } else if (local) {
    const Json* current = member(localData, "user");
    if (current == nullptr || isEmptyValue(*current)) {
      localData["user"] = user != nullptr && user->is_object() ? *user : Json::object();
    }
  }

  // 7. Owners of the signed-in user re-read it.
  proxy::ProxySeams::current().syncFeedbackDiagnosticAccount();

  // 8. Unread messages.
  if (!unreadMessageCount || !local) {
    unreadMessageCount = intOf(user == nullptr ? nullptr : member(*user, "count_unread_message"));
    const Json* unread = member(data, "unread_message_data");
    unreadMessageData = unread != nullptr && unread->is_object() ? *unread : Json::object();
  }

  // 9. The selected node, from the fresh list.
  const Json* selected = member(localData, "selectedNode");
  const std::int64_t selectedId = intOf(selected == nullptr ? nullptr : member(*selected, "node_id"));
  if (selectedId > 0) {
    const bool wasRealityOnly = selected->is_object() && selected->value("reality_only", Json()) == true;
    bool found = false;
    if (nodeGroupList.is_array()) {
      for (const auto& group : nodeGroupList) {
        const Json* nodes = member(group, "node_list");
        if (nodes == nullptr || !nodes->is_array()) continue;
        for (const auto& node : *nodes) {
          if (node.is_object() && intOf(member(node, "node_id")) == selectedId) {
            localData["selectedNode"] = node;
            found = true;
          }
        }
      }
    }
    if (!local) {
      if (!found && groups != nullptr && groups->is_array() && wasRealityOnly) {
        localData["selectedNode"] = Json::object();
        proxy::ProxySeams::current().revokeRealitySelection();
      } else {
        proxy::ProxySeams::current().handleBackendNodeIpChanges();
      }
    }
  }

  // 10. Reports keyed by the user, and the size line for developers.
  api::NetworkHealthTelemetry::sync();
  proxy::ProxySeams::current().syncTelemetryAccount();
  logFieldSizes(data);
}

Task<void> Global::initGlobalDataWithRaceProbe() {
  const auto executor = co_await asio::this_coro::executor;
  global_data::rememberLoop(executor);
  auto& state = global_data::state();
  const bool dev = developerOptions();
  core::CancelToken fetchToken;
  core::CancelToken raceToken;
  core::CancelToken timerToken;
  state.firstFetch = fetchToken;
  core::spawnDetached(executor, [](core::CancelToken fetch, core::CancelToken race, core::CancelToken timer,
                                   bool dev) -> Task<void> {
    const bool ranOut = co_await core::Clock::current().sleep(std::chrono::seconds(dev ? 1 : 5), timer);
    if (!ranOut || timer.cancelled() || fetch.cancelled() || global_data::state().race) co_return;
    co_await Global::raceAndUpdate(race);
  }(fetchToken, raceToken, timerToken, dev));

  struct Finally {
    core::CancelToken timer;
    core::CancelToken fetch;
    ~Finally() {
      timer.cancel();
      auto& running = global_data::state().firstFetch;
      if (running && *running == fetch) running.reset();
    }
  } finally{timerToken, fetchToken};

  GlobalDataUpdate options;
  options.fields = "ALL";
  options.needDispatchCheckResult = false;
  options.cancelToken = fetchToken;
  const bool ok = co_await updateGlobalData(true, std::move(options));
  if (ok) raceToken.cancel();
}

Task<bool> Global::raceAndUpdate(core::CancelToken token) {
  global_data::rememberLoop(co_await asio::this_coro::executor);
  auto& state = global_data::state();
  if (state.race) state.race->cancel();
  state.race = token;
  struct Finally {
    core::CancelToken token;
    ~Finally() {
      auto& running = global_data::state().race;
      if (running && *running == token) running.reset();
    }
  } finally{token};

  const std::string root = api::Api::getApiRootUrl();
  const std::string userToken = api::Api::userToken();
  const std::string forced = api::Api::forcedApiUrl();
  std::optional<api::RaceWinner> winner;
  try {
    winner = co_await api::Api::raceProbeApiUrl(token);
  } catch (const std::exception& e) {
    logger().log(std::string("竞速探测失败: ") + e.what());
    co_return false;
  }
  if (token.cancelled() || api::Api::userToken() != userToken || api::Api::getApiRootUrl() != root ||
      api::Api::forcedApiUrl() != forced) {
    co_return false;
  }
  if (!winner) {
    diag::NetDiagnosticLog::logRaceProbe();
    co_return false;
  }
  try {
    if (state.firstFetch) state.firstFetch->cancel();
    api::Api::setRuntimeApiRootUrl(winner->url);
    localData["apiRootUrl"] = winner->url;
    diag::NetDiagnosticLog::logInfo("竞速探测已选定可用入口");
    updateData(Json(winner->data));
  } catch (const std::exception& e) {
    logger().log(std::string("竞速探测失败: ") + e.what());
    co_return false;
  }
  co_return true;
}

Task<bool> Global::triggerRaceProbeAndUpdate() { co_return co_await raceAndUpdate(core::CancelToken()); }

Task<bool> Global::renewAccount() {
  global_data::rememberLoop(co_await asio::this_coro::executor);
  std::string fields = "ALL";
  std::optional<core::CancelToken> noToken;
  auto raw = co_await api::Api::getGlobalData(std::move(fields), std::move(noToken), 1);
  if (!raw) co_return false;
  updateData(Json(*raw));
  // A refused renewal made no account: the pages have nothing new to show.
  if (isRefusalText(*raw)) co_return false;
  if (auto ctx = scaffoldContext.lock()) {
    try {
      ctx->reloadNodeData(true);
      ctx->updateUserData();
    } catch (const std::exception& e) {
      logger().log(std::string("renewAccount broadcast skipped: ") + e.what());
    }
  }
  co_return true;
}

void Global::resetDataForTests() {
  global_data::state() = global_data::DataState{};
  AppData::resetDataForTests();
  scaffoldContext.reset();
}

}  // namespace zvk::shell
