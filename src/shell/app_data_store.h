// The app data as a store pages connect to (PageDef::connect): a snapshot of
// what the screens show, told again whenever the data is updated, the
// connection changes or a node is selected. Views read the snapshot only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "appdata/connection_state.h"
#include "core/util/json.h"
#include "shell/theme.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::shell {

struct AppDataSnapshot {
  // The node groups of the API data; shared by every page, replaced (never
  // changed) when the list changes.
  std::shared_ptr<const Json> nodeGroups = std::make_shared<const Json>(Json::array());
  // The selected node map; null when there is none.
  Json selectedNode;
  int proxyMode = 1;
  appdata::ProxyConnectionState connection = appdata::ProxyConnectionState::disconnected;
  // What the screens show: connected during a silent reload, and whether a
  // switch is under way.
  appdata::ProxyConnectionState displayState = appdata::ProxyConnectionState::disconnected;
  bool switching = false;
  // The user map; null before the first sign-in.
  Json user;

  // The API data the screens show, each shared by every page and replaced
  // (never changed) when it changes: the texts and pictures by key, the
  // entries shown or hidden, the links, the plan groups, the enumerations
  // (country names, feedback kinds), the help groups and the unread
  // announcement. Objects and lists as the API gave them.
  std::shared_ptr<const Json> imageTexts = std::make_shared<const Json>(Json::object());
  std::shared_ptr<const Json> uiFlags = std::make_shared<const Json>(Json::object());
  std::shared_ptr<const Json> links = std::make_shared<const Json>(Json::object());
  std::shared_ptr<const Json> productGroups = std::make_shared<const Json>(Json::array());
  std::shared_ptr<const Json> enums = std::make_shared<const Json>(Json::object());
  std::shared_ptr<const Json> faqGroups = std::make_shared<const Json>(Json::array());
  std::shared_ptr<const Json> unreadMessage = std::make_shared<const Json>(Json::object());
  // Unknown until the first answer with one.
  std::optional<std::int64_t> unreadCount;
  // The developer switch (system setting "developerOptions") and whether the
  // signed-in user is a developer.
  // Unknown (nullopt) before the settings are loaded.
  std::optional<bool> developerOptions;
  bool userIsDeveloper = false;
  // The version the API publishes: its "app_version_data" ("version_full",
  // "need_update", "jump_target"...; null when none); and this build's version.
  std::shared_ptr<const Json> publishedVersion = std::make_shared<const Json>();
  std::string appVersion;
  // This session's HTTP/SOCKS5 port.
  int socks5Port = 0;
  ThemeMode themeMode = ThemeMode::system;

  // A text of imageTexts; empty when absent or not a text.
  std::string imageText(const std::string& key) const;
  // A flag of uiFlags: true only when it is true.
  bool flag(const std::string& key) const;
  // A link of links; empty when absent or not a text.
  std::string link(const std::string& key) const;
  // The published "version_full"; empty when none.
  std::string publishedVersionText() const;

  bool operator==(const AppDataSnapshot& other) const;
};

class AppDataStore : public ui::Listenable {
 public:
  // The process's store, made at first use and listening to the data updates.
  static const std::shared_ptr<AppDataStore>& shared();

  const AppDataSnapshot& state() const { return state_; }
  // Reads the app data again and tells the listeners when anything changed.
  void refresh();
  // Stores the node as the selection (not yet saved) and refreshes.
  void selectNode(Json node);
  // Stores the proxy mode (not yet saved) and refreshes.
  void selectProxyMode(int mode);
  // Stores the unread count and announcement of an answer (a message read,
  // a feedback sent) and refreshes; a message that is no map counts as none.
  void setUnread(std::optional<std::int64_t> count, Json message);

  // Forgets the snapshot (tests): the next shared() reads the data afresh,
  // telling nobody. The store stays the same object, so page definitions
  // made once keep their connection to it.
  static void resetForTests();

 private:
  AppDataSnapshot read() const;

  AppDataSnapshot state_;
  bool stale_ = false;
  Subscription dataChanges_;
};

// Connects a page to one field of the store: the state's copy follows it.
//   shell::connectData(*def, &FeedbackState::imageTexts, &AppDataSnapshot::imageTexts);
template <class S, class T>
void connectData(ui::PageDef<S>& def, T S::*field, T AppDataSnapshot::*from) {
  def.connect(AppDataStore::shared(), [field, from](const S& s, const AppDataSnapshot& data) -> std::optional<S> {
    if (s.*field == data.*from) return std::nullopt;
    S next = s;
    next.*field = data.*from;
    return next;
  });
}

// Connects a page to one flag of the store's uiFlags.
template <class S>
void connectFlag(ui::PageDef<S>& def, bool S::*field, std::string key) {
  def.connect(AppDataStore::shared(), [field, key](const S& s, const AppDataSnapshot& data) -> std::optional<S> {
    const bool on = data.flag(key);
    if (s.*field == on) return std::nullopt;
    S next = s;
    next.*field = on;
    return next;
  });
}

}  // namespace zvk::shell
