// The global-data cache on disk: the answer's data split into "apiHot" and
// "apiCold" beside "settings", the protection of important fields against
// empty answers, and the start-up load with the move from the single-key layout.
#include <algorithm>

#include "core/log/logger.h"
#include "shell/global.h"
#include "shell/global_data_internal.h"

namespace zvk::shell {

namespace {

constexpr const char* kCacheDamaged = "检测到本地缓存异常，已进入恢复模式，可在开发者模式检查API链接。";

core::Logger& logger() { return core::Logger::get("/common/Global"); }

bool isHot(const std::string& field) {
  const auto& hot = Global::hotFields();
  return std::find(hot.begin(), hot.end(), field) != hot.end();
}

// A stored text as a map: nothing when absent, empty, undecodable or no map.
std::optional<Json> decodeStorageMap(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  Json decoded = Json::parse(*text, nullptr, false);
  if (!decoded.is_object()) return std::nullopt;
  return decoded;
}

// Like decodeStorageMap, but says why a present text is no map.
Json decodeMapOrThrow(const std::string& text) {
  Json decoded;
  try {
    decoded = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser's message quotes the text, which may hold the sign-in token.
    throw std::runtime_error("parse error at byte " + std::to_string(e.byte));
  }
  if (!decoded.is_object()) throw std::runtime_error(std::string("not a JSON object but ") + decoded.type_name());
  return decoded;
}

void mergeStoredPart(Json& merged, const std::optional<std::string>& text, const std::string& failure) {
  if (!text || text->empty()) return;
  try {
    const Json part = decodeMapOrThrow(*text);
    for (const auto& [key, value] : part.items()) merged[key] = value;
  } catch (const std::exception& e) {
    logger().log(failure + e.what());
  }
}

Task<void> loadFromSplitStorage() {
  auto& storage = *Global::storage;
  const auto settings = co_await storage.getString("settings");
  if (settings) {
    try {
      const Json stored = decodeMapOrThrow(*settings);
      Json merged = Global::defaultLocalData();
      for (const auto& [key, value] : stored.items()) merged[key] = value;
      Global::localData = std::move(merged);
    } catch (const std::exception& e) {
      logger().log(std::string("设置数据解析失败: ") + e.what());
      Global::markStartupDegradedRecovery(kCacheDamaged);
    }
  }
  Json merged = Json::object();
  const auto hot = co_await storage.getString("apiHot");
  mergeStoredPart(merged, hot, "API 热数据解析失败: ");
  // The cold part comes second: its field wins over a hot one of the same name.
  const auto cold = co_await storage.getString("apiCold");
  mergeStoredPart(merged, cold, "API 冷数据解析失败: ");
  if (!merged.empty()) {
    Global::localData["apiRawData"] = Json{{"code", 0}, {"message", "ok"}, {"data", std::move(merged)}}.dump();
  }
}

Task<void> migrateFromLegacyStorage(Json legacy) {
  logger().log("检测到旧版存储格式，开始迁移到冷热分离存储...");
  std::string failure;
  try {
    if (!Global::localData.is_object()) Global::localData = Global::defaultLocalData();
    for (const auto& [key, value] : legacy.items()) Global::localData[key] = value;
    const Json raw = Global::localData.value("apiRawData", Json());
    if (raw.is_string() && !raw.get_ref<const std::string&>().empty()) {
      Json answer = Global::getApiBodyByRaw(raw);
      if (answer.is_object()) Global::apiBody = std::move(answer);
    }
    // A store in memory keeps the old key: it is all there is on disk.
    if (!Global::storage->isPersistent()) co_return;
    co_await Global::saveSettingsData();
    co_await Global::saveApiData();
    if (Global::storage->isPersistent()) {
      co_await Global::storage->remove("localData");
      logger().log("✅ 存储迁移完成: 单 key → 冷热分离（settings + apiHot + apiCold）");
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) logger().log("存储迁移失败，保留旧数据继续使用: " + failure);
}

}  // namespace

Task<void> Global::save() {
  std::string failure;
  try {
    co_await saveSettingsData();
    co_await saveApiData();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    logger().log("全局数据已保存到本地（冷热分离）.");
  } else {
    logger().log("全局数据持久化失败（已忽略，不影响当前运行）: " + failure);
  }
}

Task<void> Global::saveApiData() {
  if (!storage) throw std::runtime_error("store is not initialised");
  if (!apiBody.is_object() || !apiBody.contains("data") || !apiBody["data"].is_object()) co_return;
  Json hot = Json::object();
  Json cold = Json::object();
  for (const auto& [key, value] : apiBody["data"].items()) {
    if (key.starts_with("_")) continue;
    (isHot(key) ? hot : cold)[key] = value;
  }
  std::string failure;
  try {
    co_await preserveProtectedFields("apiHot", hot);
    co_await preserveProtectedFields("apiCold", cold);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) logger().log("保护字段防空覆盖处理失败（忽略，继续保存）: " + failure);
  co_await storage->setString("apiHot", hot.dump());
  co_await storage->setString("apiCold", cold.dump());
}

Task<void> Global::preserveProtectedFields(const std::string& key, Json& fresh) {
  const auto text = co_await storage->getString(key);
  const auto stored = decodeStorageMap(text);
  if (!stored) co_return;
  for (const auto& field : protectedFields()) {
    const auto freshIt = fresh.find(field);
    if (freshIt != fresh.end() && !isEmptyValue(*freshIt)) continue;
    const auto storedIt = stored->find(field);
    if (storedIt == stored->end() || isEmptyValue(*storedIt)) continue;
    fresh[field] = *storedIt;
    logger().log("防缓存清空：保留本地已有字段 " + field);
  }
}

Task<void> Global::loadStartupCache() {
  global_data::rememberLoop(co_await asio::this_coro::executor);
  if (!storage) throw std::runtime_error("store is not initialised");
  const auto legacyText = co_await storage->getString("localData");
  auto legacy = decodeStorageMap(legacyText);
  if (legacy) {
    co_await migrateFromLegacyStorage(std::move(*legacy));
  } else {
    co_await loadFromSplitStorage();
  }

  const Json raw = localData.is_object() ? localData.value("apiRawData", Json()) : Json();
  if (!raw.is_string() || raw.get_ref<const std::string&>().empty()) co_return;
  Json answer = getApiBodyByRaw(raw);
  if (!answer.is_object()) {
    logger().log("本地apiRawData解析失败，已忽略并继续启动.");
    localData["apiRawData"] = nullptr;
    markStartupDegradedRecovery(kCacheDamaged);
    co_return;
  }
  try {
    if (global_data::refuseMalformedFields(answer, nullptr)) localData["apiRawData"] = answer.dump();
    apiBody = std::move(answer);
    loadGlobalData(apiBody);
  } catch (const std::exception& e) {
    logger().log(std::string("本地apiRawData结构异常，已忽略并继续启动: ") + e.what());
    localData["apiRawData"] = nullptr;
    markStartupDegradedRecovery(kCacheDamaged);
  }
}

}  // namespace zvk::shell
