/*
 * Serves text commands by reading and changing the app's shared AppData. handle() picks a method
 * by name and wraps the JSON text it returns in a reply. The two query methods answer at once from
 * memory, while picking a node and signing in are coroutines that check their argument first,
 * change AppData next and answer last. A malformed argument travels as std::invalid_argument and
 * fails the call, but an unknown node or a refused sign-in is a successful call whose JSON tells
 * the outcome. init() has to run before a command can arrive, because it registers handle() with
 * the channel.
 */
#include "proxy/cli_bridge/cli_bridge.h"

#include <stdexcept>

#include "api/account/account_sign_in.h"
#include "api/api.h"
#include "appdata/app_data.h"
#include "appdata/data_updates.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/util/tools.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"

namespace zvk::proxy {

namespace {

core::Logger& log() { return core::Logger::get("/common/CliBridge"); }

// Keeps the handler's registration for the life of the process. A function-local static is built
// on first use, so it does not depend on the initialisation order of other files.
runner::Subscription& installed() {
  static runner::Subscription subscription;
  return subscription;
}

// A missing path and a token that is not text both come back as an empty string, so callers test
// only for empty.
std::string signInToken() {
  const auto* token = core::Tools::find(&appdata::AppData::apiBody, {"data", "user_data", "token"});
  return token && token->is_string() ? token->get<std::string>() : std::string();
}

// Reads a number that may be stored as an integer, a float or text: "443" gives 443 and 1.9 gives
// 1. Null, booleans and unreadable text give 0, so a caller cannot tell a stored 0 from a bad
// value.
std::int64_t intOf(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return static_cast<std::int64_t>(value.get<double>());
  if (value.is_string()) {
    try {
      std::size_t used = 0;
      const auto parsed = std::stoll(value.get<std::string>(), &used);
      // The whole text must be the number: for "12x" stoll stops after 2 of 3 characters, and the
      // result is 0. Empty or overflowing text throws and ends at 0 too.
      if (used == value.get<std::string>().size()) return parsed;
    } catch (const std::exception&) {
    }
  }
  return 0;
}

// Text passes through without quotes and null becomes empty; other values are written as JSON, so
// a rate of 1.5 reads "1.5".
std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// The user's id: "id", else "user_id" (the service's records use both).
Json userId(const Json& user) {
  // A non-null "id" wins even when it is unreadable, which then gives 0 without a look at
  // "user_id".
  if (user.contains("id") && !user["id"].is_null()) return intOf(user["id"]);
  if (user.contains("user_id") && !user["user_id"].is_null()) return intOf(user["user_id"]);
  return nullptr;
}

// The parser runs with exceptions off, so malformed text yields a discarded value. That is no
// object either, and takes the same throw as valid JSON such as [1].
Json argumentObject(const std::string& text) {
  auto value = Json::parse(text, nullptr, false);
  if (!value.is_object()) throw std::invalid_argument("argument is not a JSON object");
  return value;
}

}  // namespace

void CliBridge::init() {
  installed() = runner::Channels::current().handle(runner::kCliBridgeChannel, [](std::string method, Json argument) {
    return handle(std::move(method), std::move(argument));
  });
  log().log("CLI bridge initialized");
}

void CliBridge::resetForTests() { installed().reset(); }

// The parameters are taken by value because the coroutine may suspend, and its frame must own them
// until the reply is made. Exceptions thrown inside the awaited handlers surface at the co_await
// and are mapped to failures below.
Task<runner::CallResult> CliBridge::handle(std::string method, Json argument) {
  try {
    if (method == "cliGetAppInfo") co_return runner::CallResult::reply(handleGetAppInfo());
    if (method == "cliGetNodeList") co_return runner::CallResult::reply(handleGetNodeList());
    if (method == "cliConnectNode" || method == "cliAuthLogin") {
      // The argument is JSON text inside a string; a ready-made JSON object is refused here.
      if (!argument.is_string()) co_return runner::CallResult::failure("invalid_argument", method + " needs a text argument");
      auto text = argument.get<std::string>();
      std::string reply;
      if (method == "cliConnectNode") {
        reply = co_await handleConnectNode(std::move(text));
      } else {
        reply = co_await handleAuthLogin(std::move(text));
      }
      co_return runner::CallResult::reply(reply);
    }
  } catch (const std::invalid_argument& error) {
    // This handler must stand before the general one, since std::invalid_argument is itself a
    // std::exception.
    co_return runner::CallResult::failure("invalid_argument", error.what());
  } catch (const std::exception& error) {
    co_return runner::CallResult::failure("error", error.what());
  }
  // Reached only for an unknown name, as each known method has already returned.
  co_return runner::CallResult::failure("unimplemented", "Unknown CLI method: " + method);
}

// Keys are added in the order the front end receives them, and the tests compare the exact text.
// Without a user record the account keys are absent, not empty.
std::string CliBridge::handleGetAppInfo() {
  const auto& local = appdata::AppData::localData;
  const auto user = local.is_object() ? local.value("user", Json()) : Json();
  const bool hasToken = !signInToken().empty();
  const bool guest = user.is_object() && user.value("is_guest", Json()) == true;
  Json info = Json::object();
  // A guest can hold a token as well, so has_token may be true while is_logged_in is false.
  info["is_logged_in"] = hasToken && !guest;
  info["is_guest"] = guest;
  info["has_token"] = hasToken;
  if (user.is_object()) {
    info["email"] = textOf(user.value("email", Json()));
    info["user_id"] = userId(user);
    info["nickname"] = textOf(user.value("nickname", Json()));
    info["expire_time"] = textOf(user.value("expire_time", Json()));
  }
  const auto& selected = appdata::AppData::selectedNode();
  // With no node selected both selection keys are left out, so a reader has to check for them.
  if (selected.is_object() && !selected.empty()) {
    info["selected_node_id"] = intOf(selected.value("node_id", Json()));
    info["selected_node_name"] = textOf(selected.value("name", Json()));
  }
  const auto mode = local.is_object() ? local.value("selectedProxyMode", Json()) : Json();
  info["proxy_mode"] = mode.is_null() ? 1 : intOf(mode);
  return info.dump();
}

// Flattens the groups into one list in their stored order, with each node carrying its group's
// name. Groups without a node array and nodes that are not objects are skipped.
std::string CliBridge::handleGetNodeList() {
  Json list = Json::array();
  for (const auto& group : appdata::AppData::nodeGroupList) {
    if (!group.is_object() || !group.value("node_list", Json()).is_array()) continue;
    const auto groupName = textOf(group.value("name", Json()));
    for (const auto& node : group["node_list"]) {
      if (!node.is_object()) continue;
      // The password is not part of an entry; only handleConnectNode answers it. "online" is true
      // for the number 1 alone, so the text "1" counts as offline.
      list.push_back({{"node_id", intOf(node.value("node_id", Json()))},
                      {"name", textOf(node.value("name", Json()))},
                      {"group_name", groupName},
                      {"server_ip", textOf(node.value("server_ip", Json()))},
                      {"server_port", intOf(node.value("server_port", Json()))},
                      {"ssl_sni", textOf(node.value("ssl_sni", Json()))},
                      {"online", node.value("online", Json()) == 1},
                      {"flag", textOf(node.value("flag", Json()))},
                      {"traffic_rate", textOf(node.value("traffic_rate", Json()))}});
    }
  }
  return list.dump();
}

// Starts no connection itself: it stores the choice and answers the data needed for one. All
// checks and the search come before the first write, so a refused call leaves the earlier
// selection in place.
Task<std::string> CliBridge::handleConnectNode(std::string text) {
  const auto argument = argumentObject(text);
  const auto id = argument.value("node_id", Json());
  // A missing id passes this check and ends as "Node not found: null", while the text "11" is an
  // error.
  if (!id.is_null() && !id.is_number_integer()) throw std::invalid_argument("node_id must be an integer");
  const auto mode = argument.value("proxy_mode", Json(1));
  if (!mode.is_number_integer()) throw std::invalid_argument("proxy_mode must be an integer");
  const Json* found = nullptr;
  if (id.is_number_integer()) {
    for (const auto& group : appdata::AppData::nodeGroupList) {
      // The break below leaves only the inner loop, so found also stops the remaining groups. With
      // duplicate ids the first match wins.
      if (found || !group.is_object() || !group.value("node_list", Json()).is_array()) continue;
      for (const auto& node : group["node_list"]) {
        if (node.is_object() && intOf(node.value("node_id", Json())) == id.get<std::int64_t>()) {
          found = &node;
          break;
        }
      }
    }
  }
  if (!found) co_return Json{{"error", "Node not found: " + (id.is_null() ? std::string("null") : id.dump())}}.dump();
  // Copied because found points into nodeGroupList, which other code may replace while the save
  // below is suspended.
  const Json node = *found;
  appdata::AppData::selectNode(node);
  appdata::AppData::localData["selectedProxyMode"] = mode;
  co_await appdata::DataUpdates::saveSettings();
  Json reply = Json::object();
  reply["server_ip"] = node.value("server_ip", Json());
  reply["server_port"] = intOf(node.value("server_port", Json()));
  reply["password"] = node.value("password", Json());
  reply["ssl_sni"] = node.value("ssl_sni", Json());
  reply["proxy_mode"] = mode;
  reply["allow_lan"] = core::Settings::getNode("nodeAllowLanConnect") == true;
  reply["socks_port"] = SessionPorts::currentSocks5Port();
  // Both lists are sent as JSON text, so the value is the string "[]" and not an array.
  reply["custom_rules"] = "[]";
  reply["extra_nodes"] = "[]";
  co_return reply.dump();
}

// A refused sign-in returns before anything is applied, so the current session and a running proxy
// stay as they were.
Task<std::string> CliBridge::handleAuthLogin(std::string text) {
  const auto argument = argumentObject(text);
  const auto email = argument.value("email", Json());
  const auto password = argument.value("password", Json());
  if (!email.is_string()) throw std::invalid_argument("email must be a text");
  if (!password.is_null() && !password.is_string()) throw std::invalid_argument("password must be a text or null");
  log().log("CLI login attempt");
  const auto answer = co_await api::requestSignIn({.address = email.get<std::string>(), .password = password});
  if (!api::Api::isResponseOk(answer)) {
    const auto message = answer.value("message", Json());
    co_return Json{{"ok", false},
                   {"message", message.is_string() && !message.get<std::string>().empty() ? message : Json("Login failed")},
                   {"code", answer.value("code", Json())}}
        .dump();
  }
  // Applied before the user is read further down, because the user_id in the reply comes from
  // localData as it stands after the update.
  appdata::DataUpdates::apply(api::rawAnswerBody(answer));
  // Read after the sign-in request has finished, since the state may have changed during the wait.
  const auto state = ConnectionStateMachine::current();
  if (state == ProxyConnectionState::connected || state == ProxyConnectionState::backgroundReload) {
    auto stopping = ProxyService::stopProxy(state == ProxyConnectionState::backgroundReload);
    co_await std::move(stopping);
  }
  const auto user = appdata::AppData::localData.value("user", Json());
  const auto message = answer.value("message", Json());
  co_return Json{{"ok", true},
                 {"message", message.is_string() && !message.get<std::string>().empty() ? message : Json("Login successful")},
                 {"email", email},
                 {"user_id", user.is_object() ? userId(user) : Json()}}
      .dump();
}

}  // namespace zvk::proxy
