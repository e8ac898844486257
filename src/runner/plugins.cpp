/*
 * Turns method calls on the runner's channels into typed answers, so callers get optionals,
 * booleans and small structs, not raw JSON. Requests here go through Plugin::call, which adds the
 * plug-in's own channel name and a time-out; the reply is then checked for success and for its
 * JSON type before a value is read from it. parseRect, parseDisplay, parseKinds and
 * FileDialogPlugin::parse hold the reading rules and keep no state. Nothing is cached between
 * calls.
 */
#include "runner/plugins.h"

#include <cmath>

namespace zvk::runner {

namespace {

// Non-numbers, NaN and infinities all become nullopt, so rectangle code never computes with them.
std::optional<double> finite(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// A position that is no object counts as the origin, but an object lacking x or y rejects the
// whole rectangle. Size has no such default. Zero width or height passes; a negative one does not.
std::optional<Rect> parseRect(const Json& position, const Json& size) {
  const Json origin = position.is_object() ? position : Json{{"x", 0}, {"y", 0}};
  if (!size.is_object()) return std::nullopt;
  const auto x = finite(origin.value("x", Json())), y = finite(origin.value("y", Json()));
  const auto w = finite(size.value("width", Json())), h = finite(size.value("height", Json()));
  if (!x || !y || !w || !h || *w < 0 || *h < 0) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

}  // namespace

// Not a coroutine: it reads the members at once and hands back the task of invoke.
Task<CallResult> Plugin::call(std::string method, Json argument, Ms timeout) {
  return channels_->invoke(channel_, std::move(method), std::move(argument), timeout);
}

// A null reply counts as success, since only a literal false or a failed call gives false. The
// body uses the plug-in object, which must still exist when the task runs.
Task<bool> Plugin::done(std::string method, Json argument) {
  auto pending = call(std::move(method), std::move(argument), kWait);
  const auto result = co_await std::move(pending);
  co_return result.ok() && result.value() != Json(false);
}

Task<bool> WindowPlugin::waitUntilReadyToShow() {
  auto pending = call("waitUntilReadyToShow", nullptr, Ms(10'000));
  const auto result = co_await std::move(pending);
  co_return result.ok() && result.value() != Json(false);
}

// The reply is one flat object with x, y, width and height, so it serves as both position and
// size. The object check matters: without it a bad reply would still reach parseRect.
Task<std::optional<Rect>> WindowPlugin::getBounds() {
  auto pending = call("getBounds", nullptr, kWait);
  const auto result = co_await std::move(pending);
  if (!result.ok() || !result.value().is_object()) co_return std::nullopt;
  co_return parseRect(result.value(), result.value());
}

// Stricter than done(): a null reply gives false here, because only a real boolean counts.
Task<bool> WindowPlugin::isPreventClose() {
  auto pending = call("isPreventClose", nullptr, kWait);
  const auto result = co_await std::move(pending);
  co_return result.boolValue().value_or(false);
}

// Only "size" is required. With size 1920x1080, visiblePosition (0, 25) and no visibleSize, bounds
// is (0, 0, 1920, 1080) and visible is (0, 25, 1920, 1080).
std::optional<Display> ScreenPlugin::parseDisplay(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto full = parseRect(Json(), item.value("size", Json()));
  if (!full) return std::nullopt;
  const Json visibleSize = item.value("visibleSize", Json());
  // at("size") cannot throw here, as full was already read from that key. An unreadable visible
  // area falls back to the full one below.
  const auto visible = parseRect(item.value("visiblePosition", Json()), visibleSize.is_object() ? visibleSize : item.at("size"));
  return Display{*full, visible.value_or(*full)};
}

// An unreadable entry is skipped and the rest are kept, so an empty list means the plug-in
// answered without a usable display, while nullopt means the call itself failed.
Task<std::optional<std::vector<Display>>> ScreenPlugin::displays() {
  auto pending = call("getAllDisplays", nullptr, kWait);
  const auto result = co_await std::move(pending);
  if (!result.ok() || !result.value().is_array()) co_return std::nullopt;
  std::vector<Display> out;
  for (const auto& item : result.value()) {
    if (auto display = parseDisplay(item)) out.push_back(*display);
  }
  co_return out;
}

std::vector<std::string> ConnectivityPlugin::parseKinds(const Json& value) {
  std::vector<std::string> kinds;
  if (!value.is_array()) return kinds;
  for (const auto& item : value) {
    if (item.is_string()) kinds.push_back(item.get<std::string>());
  }
  return kinds;
}

Task<std::optional<std::vector<std::string>>> ConnectivityPlugin::check() {
  auto pending = call("check", nullptr, kWait);
  const auto result = co_await std::move(pending);
  // parseKinds turns a non-array into an empty list, so the check here keeps a bad reply distinct
  // from an empty answer.
  if (!result.ok() || !result.value().is_array()) co_return std::nullopt;
  co_return parseKinds(result.value());
}

// Folds refused and failed into false; use open() where the difference matters.
Task<bool> UrlPlugin::launch(std::string url) {
  auto pending = open(std::move(url));
  co_return co_await std::move(pending) == Launch::opened;
}

Task<UrlPlugin::Launch> UrlPlugin::open(std::string url) {
  auto pending = call("launch", Json{{"url", std::move(url)}}, kLaunchWait);
  const auto result = co_await std::move(pending);
  const auto answer = result.boolValue();
  if (!answer) co_return Launch::failed;
  co_return *answer ? Launch::opened : Launch::refused;
}

Task<bool> UrlPlugin::canLaunch(std::string url) {
  auto pending = call("canLaunch", Json{{"url", std::move(url)}}, kWait);
  const auto result = co_await std::move(pending);
  co_return result.boolValue().value_or(false);
}

Task<std::optional<std::string>> ClipboardPlugin::text() {
  auto pending = call("getData", nullptr, kWait);
  const auto result = co_await std::move(pending);
  if (!result.ok() || !result.value().is_string()) co_return std::nullopt;
  co_return result.value().get<std::string>();
}

Task<std::optional<std::string>> DeviceIdPlugin::deviceId() {
  auto pending = call("getId", nullptr, kWait);
  const auto result = co_await std::move(pending);
  if (!result.ok() || !result.value().is_string()) co_return std::nullopt;
  co_return result.value().get<std::string>();
}

// An empty initialDirectory is left out, whereas an empty suggestedName is still sent for a save.
Json FileDialogPlugin::argument(const FileDialogRequest& request, bool save) {
  Json argument = {{"title", request.title}, {"extensions", request.extensions}};
  if (save) argument["suggestedName"] = request.suggestedName;
  if (!request.initialDirectory.empty()) argument["initialDirectory"] = request.initialDirectory;
  return argument;
}

// The order of checks matters: errors first, then null as a cancel, then the text. An empty path
// is a failure, not a cancel, and the is_string test must precede get_ref, which throws on other
// types.
FileDialogResult FileDialogPlugin::parse(const CallResult& result) {
  using Outcome = FileDialogResult::Outcome;
  if (!result.ok()) return {Outcome::failed, {}, result.describe()};
  const Json& value = result.value();
  if (value.is_null()) return {Outcome::cancelled, {}, {}};
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return {Outcome::failed, {}, "bad reply"};
  return {Outcome::chosen, value.get<std::string>(), {}};
}

Task<FileDialogResult> FileDialogPlugin::openFile(FileDialogRequest request) {
  auto pending = call("openFile", argument(request, false), kDialogWait);
  const auto result = co_await std::move(pending);
  co_return parse(result);
}

Task<FileDialogResult> FileDialogPlugin::saveFile(FileDialogRequest request) {
  auto pending = call("saveFile", argument(request, true), kDialogWait);
  const auto result = co_await std::move(pending);
  co_return parse(result);
}

}  // namespace zvk::runner
