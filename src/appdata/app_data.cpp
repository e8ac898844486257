/*
 * Gives typed access to the shared static data and turns raw answers into maps. Named reads of the
 * local data mostly go through localMember, which answers null for a missing key or a local data
 * that is no map; writes go through setLocal, which first makes it a map. The connection state is
 * kept apart from the local data, in a static of its own. Nothing here takes a lock or saves to
 * the store.
 */
#include "appdata/app_data.h"

#include "core/log/logger.h"
#include "core/util/tools.h"

namespace zvk::appdata {

namespace {

core::Logger& logger() { return core::Logger::get("/common/Global"); }

ProxyConnectionState& connection() {
  static ProxyConnectionState state = ProxyConnectionState::disconnected;
  return state;
}

// Returns a reference, either to the lasting null or into localData; assigning a new localData
// ends the latter, so copy what must outlast that.
const Json& localMember(const char* key) {
  static const Json none;
  if (!AppData::localData.is_object()) return none;
  const auto it = AppData::localData.find(key);
  return it == AppData::localData.end() ? none : *it;
}

void setLocal(const char* key, Json value) {
  // Indexing an array by key would throw, so whatever is no map is dropped first.
  if (!AppData::localData.is_object()) AppData::localData = Json::object();
  AppData::localData[key] = std::move(value);
}

}  // namespace

const Json& AppData::selectedNode() { return localMember("selectedNode"); }

void AppData::selectNode(Json node) { setLocal("selectedNode", std::move(node)); }

Json AppData::selectedProxyModeValue() {
  // The fallback covers only a missing key: a stored "2" or null comes back unchanged, where
  // selectedProxyMode() gives 1.
  return localData.is_object() ? localData.value("selectedProxyMode", Json(1)) : Json(1);
}

int AppData::selectedProxyMode() {
  const Json& mode = localMember("selectedProxyMode");
  return mode.is_number_integer() ? mode.get<int>() : 1;
}

void AppData::selectProxyMode(int mode) { setLocal("selectedProxyMode", mode); }

const Json& AppData::user() { return localMember("user"); }

std::int64_t AppData::userId() { return core::Tools::getIntValue(localData, {"user", "user_id"}); }

ProxyConnectionState AppData::connectionState() { return connection(); }

void AppData::setConnectionState(ProxyConnectionState state) { connection() = state; }

Json AppData::defaultLocalData() {
  // The guide key holds the version at the time of the call, so appVersion must be loaded before
  // this.
  return Json{{"apiRootUrl", ""},
              {"locale", "zh_CN"},
              {"showGuidePageV" + appVersion, true},
              {"user", Json::object()},
              {"apiRawData", nullptr},
              {"selectedNode", Json::object()},
              {"selectedProxyMode", 1}};
}

Json AppData::getApiBodyByRaw(const Json& raw) {
  if (raw.is_null()) return Json::object();
  const std::string text = raw.is_string() ? raw.get<std::string>() : raw.dump();
  try {
    auto parsed = Json::parse(text);
    if (!parsed.is_object()) {
      logger().log(std::string("json解析结果非Map，实际类型：") + parsed.type_name());
      return Json();
    }
    return parsed;
  } catch (const Json::parse_error& e) {
    // A raw answer carries the sign-in token and node passwords, and the parser's
    // message quotes what it read: only the place and the length are told.
    logger().log("json转对象异常：parse error at byte " + std::to_string(e.byte) + "\n");
    logger().log("异常原文：长度=" + std::to_string(text.size()));
    return Json();
  } catch (const std::exception&) {
    logger().log("json转对象异常：unreadable text\n");
    logger().log("异常原文：长度=" + std::to_string(text.size()));
    return Json();
  }
}

// The store and the connection state stay as well.
void AppData::resetDataForTests() {
  apiBody = Json{{"code", nullptr}, {"message", ""}, {"data", Json::object()}};
  enumData = Json::object();
  imageTextData = Json::object();
  pageLinkData = Json::object();
  uiVisibleData = Json::object();
  nodeGroupList = Json::array();
  productGroupList = Json::array();
  faqGroupList = Json::array();
  lastAnswerCode = 0;
  nodeGroupListWasEmpty = false;
  unreadMessageCount.reset();
  unreadMessageData = Json::object();
}

}  // namespace zvk::appdata
