/*
 * Gathers the application data, the connection state, the port and the theme into one snapshot and
 * tells the listeners only when it differs from the last. A data update or one of the setters
 * leads to refresh(), which builds a new snapshot with read(), compares and replaces. Large values
 * sit behind shared pointers that are reused while the value is equal, so comparing them is mostly
 * a pointer check.
 */
#include "shell/app_data_store.h"

#include "appdata/app_data.h"
#include "core/settings/settings.h"
#include "proxy/connection_state_machine.h"
#include "proxy/session_ports.h"
#include "shell/global.h"

namespace zvk::shell {

namespace {

std::shared_ptr<AppDataStore>& instance() {
  static std::shared_ptr<AppDataStore> store;
  return store;
}

// Equal pointers settle it without walking the JSON. Both must be non-null, which the snapshot's
// defaults and read() ensure.
bool same(const std::shared_ptr<const Json>& a, const std::shared_ptr<const Json>& b) { return a == b || *a == *b; }

// The kept pointer while the value is unchanged, so pages see no change.
std::shared_ptr<const Json> kept(const std::shared_ptr<const Json>& old, const Json& now, const Json& fallback) {
  // A value of another type is replaced by the fallback: a null where an object is expected
  // becomes {}, so the screens can rely on the type.
  const Json& value = now.type() == fallback.type() ? now : fallback;
  return *old == value ? old : std::make_shared<const Json>(value);
}

std::string textIn(const Json& map, const std::string& key) {
  if (!map.is_object()) return {};
  auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference to a shared null when the map is no object or lacks the key, so lookups can
// be chained without checks in between.
const Json& at(const Json& map, const char* key) {
  static const Json none;
  if (!map.is_object()) return none;
  auto it = map.find(key);
  return it == map.end() ? none : *it;
}

// A missing or non-boolean setting and a failed read all count as unknown, the same as settings
// not yet loaded.
std::optional<bool> developerSwitch() {
  try {
    if (!core::Settings::initialized()) return std::nullopt;
    const Json value = core::Settings::getSystem("developerOptions");
    if (value.is_boolean()) return value.get<bool>();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::string AppDataSnapshot::imageText(const std::string& key) const { return textIn(*imageTexts, key); }

bool AppDataSnapshot::flag(const std::string& key) const {
  if (!uiFlags->is_object()) return false;
  auto it = uiFlags->find(key);
  return it != uiFlags->end() && *it == true;
}

std::string AppDataSnapshot::link(const std::string& key) const { return textIn(*links, key); }

std::string AppDataSnapshot::publishedVersionText() const { return textIn(*publishedVersion, "version_full"); }

// refresh() decides by this whether to notify, so a new snapshot field must be compared here too,
// or its changes alone would go unannounced.
bool AppDataSnapshot::operator==(const AppDataSnapshot& other) const {
  return same(nodeGroups, other.nodeGroups) && selectedNode == other.selectedNode && proxyMode == other.proxyMode &&
         connection == other.connection && displayState == other.displayState && switching == other.switching &&
         user == other.user && same(imageTexts, other.imageTexts) && same(uiFlags, other.uiFlags) &&
         same(links, other.links) && same(productGroups, other.productGroups) && same(enums, other.enums) &&
         same(faqGroups, other.faqGroups) && same(unreadMessage, other.unreadMessage) &&
         unreadCount == other.unreadCount && developerOptions == other.developerOptions &&
         userIsDeveloper == other.userIsDeveloper && same(publishedVersion, other.publishedVersion) &&
         appVersion == other.appVersion && socks5Port == other.socks5Port && themeMode == other.themeMode;
}

const std::shared_ptr<AppDataStore>& AppDataStore::shared() {
  auto& store = instance();
  if (!store) {
    store = std::make_shared<AppDataStore>();
    // The store owns the subscription, so a strong pointer in the callback would make the store
    // keep itself alive.
    std::weak_ptr<AppDataStore> weak = store;
    store->dataChanges_ = Global::dataChanges().listen([weak] {
      if (auto s = weak.lock()) s->refresh();
    });
    store->refresh();
  } else if (store->stale_) {
    store->stale_ = false;
    store->state_ = store->read();
  }
  return store;
}

AppDataSnapshot AppDataStore::read() const {
  using Machine = proxy::ConnectionStateMachine;
  AppDataSnapshot next;
  const Json& groups = appdata::AppData::nodeGroupList;
  // Unlike the values below, the node list is taken whatever its type.
  next.nodeGroups = *state_.nodeGroups == groups ? state_.nodeGroups : std::make_shared<const Json>(groups);
  next.selectedNode = appdata::AppData::selectedNode();
  next.proxyMode = appdata::AppData::selectedProxyMode();
  next.connection = Machine::current();
  next.displayState = Machine::displayState();
  next.switching = Machine::showSwitching();
  next.user = appdata::AppData::user();
  using appdata::AppData;
  const Json object = Json::object();
  const Json array = Json::array();
  next.imageTexts = kept(state_.imageTexts, AppData::imageTextData, object);
  next.uiFlags = kept(state_.uiFlags, AppData::uiVisibleData, object);
  next.links = kept(state_.links, AppData::pageLinkData, object);
  next.productGroups = kept(state_.productGroups, AppData::productGroupList, array);
  next.enums = kept(state_.enums, AppData::enumData, object);
  next.faqGroups = kept(state_.faqGroups, AppData::faqGroupList, array);
  next.unreadMessage = kept(state_.unreadMessage, AppData::unreadMessageData, object);
  next.unreadCount = AppData::unreadMessageCount;
  next.developerOptions = developerSwitch();
  const Json& data = at(AppData::apiBody, "data");
  // Only a JSON true counts; a missing user, a missing key or the number 1 gives false.
  next.userIsDeveloper = at(at(data, "user_data"), "is_developer") == true;
  const Json& version = at(data, "app_version_data");
  // The value is its own fallback, so any type passes, including the null that stands for no
  // published version.
  next.publishedVersion = kept(state_.publishedVersion, version, version);
  next.appVersion = AppData::appVersion;
  next.socks5Port = proxy::SessionPorts::currentSocks5Port();
  // Without an installed manager the snapshot keeps its default, the system theme.
  if (auto* theme = ThemeManager::installed()) next.themeMode = theme->mode();
  return next;
}

void AppDataStore::refresh() {
  stale_ = false;
  AppDataSnapshot next = read();
  if (next == state_) return;
  // Replaced before notify(), so a listener reading state() sees the new data.
  state_ = std::move(next);
  notify();
}

void AppDataStore::selectNode(Json node) {
  appdata::AppData::selectNode(std::move(node));
  // If a data update has already refreshed the store by now, this finds no difference and tells
  // nobody twice.
  refresh();
}

void AppDataStore::selectProxyMode(int mode) {
  appdata::AppData::selectProxyMode(mode);
  refresh();
}

void AppDataStore::setUnread(std::optional<std::int64_t> count, Json message) {
  appdata::AppData::unreadMessageCount = count;
  appdata::AppData::unreadMessageData = message.is_object() ? std::move(message) : Json::object();
  refresh();
}

void AppDataStore::resetForTests() {
  // Without a store there is nothing to forget, and none is created just for the reset.
  if (!instance()) return;
  instance()->state_ = AppDataSnapshot{};
  instance()->stale_ = true;
}

}  // namespace zvk::shell
