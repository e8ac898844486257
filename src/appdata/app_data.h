// The application's shared data: the persisted local data (selected node,
// proxy mode, API root, user, raw API answer), the API data the last answer
// gave, and the connection state. The shell fills it at start-up and on every
// update (shell::Global); everyone else reads it here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "appdata/connection_state.h"
#include "core/store/storage_interface.h"
#include "core/util/json.h"

namespace zvk::appdata {

class AppData {
 public:
  // ---- local data
  // The persisted local data map; saved under "settings" without "apiRawData".
  static inline Json localData = Json::object();

  // The stored "selectedNode" (a node map once one was picked); null when there is none.
  static const Json& selectedNode();
  static void selectNode(Json node);
  // The stored "selectedProxyMode", 1 when there is none (1 to 4 once set).
  static Json selectedProxyModeValue();
  // The stored mode when it is an integer, else 1.
  static int selectedProxyMode();
  static void selectProxyMode(int mode);
  // The stored "user" map; null before the first sign-in.
  static const Json& user();
  // The user's "user_id"; 0 without one; throws when it is no number.
  static std::int64_t userId();

  // ---- API data
  static inline Json apiBody = Json{{"code", nullptr}, {"message", ""}, {"data", Json::object()}};
  static inline Json enumData = Json::object();
  static inline Json imageTextData = Json::object();
  // The page links of the global data; replaced whenever the global data is loaded.
  static inline Json pageLinkData = Json::object();
  static inline Json uiVisibleData = Json::object();
  // The node groups of the API data (NodeGroupRecord maps); empty before the first load.
  static inline Json nodeGroupList = Json::array();
  static inline Json productGroupList = Json::array();
  static inline Json faqGroupList = Json::array();
  // The code of the last answer the service gave (0 for success); an answer
  // with another code changes nothing else, so the account checks read it here.
  static inline int lastAnswerCode = 0;
  // The last network answer carried an empty "node_group_list".
  static inline bool nodeGroupListWasEmpty = false;
  // Unset until the first answer.
  static inline std::optional<std::int64_t> unreadMessageCount;
  static inline Json unreadMessageData = Json::object();

  // ---- this build
  // "unknown" until start-up loads the build identity.
  static inline std::string appVersion = "unknown";

  // The application-wide store once start-up opened it; null before or when that failed.
  static inline std::shared_ptr<core::StorageInterface> store;

  // ---- the connection
  // Published by the connection state machine on every change.
  static ProxyConnectionState connectionState();
  static void setConnectionState(ProxyConnectionState state);

  // The local data a first start begins with.
  static Json defaultLocalData();
  // A new map from a raw JSON text: null gives an empty map; a text that is no
  // JSON object logs (scrubbed: raw answers carry tokens) and gives null. Never throws.
  static Json getApiBodyByRaw(const Json& raw);

  // Forgets the API data (tests); the local data and the version stay.
  static void resetDataForTests();
};

}  // namespace zvk::appdata
