// The desktop plug-ins the shell uses, each a small client over its own
// channel. Every call has a time-out; a failed or late call reads as
// "nothing" (false, nullopt, empty), which the callers already handle.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runner/channels.h"

namespace zvk::runner {

inline constexpr char kWindowPlugin[] = "com.zevkaro.plugin/window";
inline constexpr char kWindowEvents[] = "com.zevkaro.plugin/window/events";
inline constexpr char kScreenPlugin[] = "com.zevkaro.plugin/screen";
inline constexpr char kTrayPlugin[] = "com.zevkaro.plugin/tray";
inline constexpr char kTrayEvents[] = "com.zevkaro.plugin/tray/events";
inline constexpr char kConnectivityPlugin[] = "com.zevkaro.plugin/connectivity";
inline constexpr char kConnectivityEvents[] = "com.zevkaro.plugin/connectivity/changes";
inline constexpr char kUrlPlugin[] = "com.zevkaro.plugin/url_launcher";
inline constexpr char kClipboardPlugin[] = "com.zevkaro.plugin/clipboard";
inline constexpr char kDeviceIdPlugin[] = "com.zevkaro.plugin/device_id";
inline constexpr char kFileDialogPlugin[] = "com.zevkaro.plugin/file_selector";

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  bool operator==(const Rect&) const = default;
  Json toJson() const { return {{"x", x}, {"y", y}, {"width", width}, {"height", height}}; }
};

class Plugin {
 public:
  using Ms = Channels::Ms;
  static constexpr Ms kWait{2'000};

 protected:
  Plugin(Channels& channels, const char* channel) : channels_(&channels), channel_(channel) {}
  Task<CallResult> call(std::string method, Json argument, Ms timeout);
  // True when the call was answered (any reply but false).
  Task<bool> done(std::string method, Json argument);

  Channels* channels_;
  const char* channel_;
};

// The main window. Events on kWindowEvents: {"event": "moved" | "resized" | "resize" | "close"}.
class WindowPlugin : public Plugin {
 public:
  explicit WindowPlugin(Channels& channels = Channels::current()) : Plugin(channels, kWindowPlugin) {}
  Task<bool> ensureInitialized() { return done("ensureInitialized", nullptr); }
  // Waits until the window can be shown (at most 10 s).
  Task<bool> waitUntilReadyToShow();
  Task<bool> setMinimumSize(double width, double height) { return done("setMinimumSize", size(width, height)); }
  Task<bool> setMaximumSize(double width, double height) { return done("setMaximumSize", size(width, height)); }
  Task<bool> setSize(double width, double height) { return done("setSize", size(width, height)); }
  Task<bool> center() { return done("center", nullptr); }
  Task<bool> setBounds(const Rect& r) { return done("setBounds", r.toJson()); }
  Task<std::optional<Rect>> getBounds();
  Task<bool> show() { return done("show", nullptr); }
  Task<bool> hide() { return done("hide", nullptr); }
  Task<bool> setSkipTaskbar(bool skip) { return done("setSkipTaskbar", {{"skip", skip}}); }
  Task<bool> setTitle(std::string title) { return done("setTitle", {{"title", std::move(title)}}); }
  Task<bool> setPreventClose(bool prevent) { return done("setPreventClose", {{"prevent", prevent}}); }
  Task<bool> isPreventClose();
  // Shows the app's page (the web surface's address) in the window.
  Task<bool> openPage(std::string url) { return done("openPage", {{"url", std::move(url)}}); }

 private:
  static Json size(double w, double h) { return {{"width", w}, {"height", h}}; }
};

struct Display {
  Rect bounds;            // the full screen
  Rect visible;           // without task bars
};

class ScreenPlugin : public Plugin {
 public:
  explicit ScreenPlugin(Channels& channels = Channels::current()) : Plugin(channels, kScreenPlugin) {}
  // Every display; nullopt when the plug-in fails. Displays without a
  // visible area report their full size.
  Task<std::optional<std::vector<Display>>> displays();
  static std::optional<Display> parseDisplay(const Json& item);
};

// Events on kTrayEvents: {"event": "mouseDown" | "rightMouseDown" | "mouseUp" |
// "rightMouseUp" | "menuItemClick", "id": the clicked item's id}.
class TrayPlugin : public Plugin {
 public:
  explicit TrayPlugin(Channels& channels = Channels::current()) : Plugin(channels, kTrayPlugin) {}
  Task<bool> setIcon(std::string iconPath) { return done("setIcon", {{"icon", std::move(iconPath)}}); }
  Task<bool> setToolTip(std::string text) { return done("setToolTip", {{"text", std::move(text)}}); }
  // [{"id", "type": "normal" | "checkbox" | "separator", "key", "label", "checked", "disabled"}, ...]
  Task<bool> setContextMenu(Json items) { return done("setContextMenu", {{"items", std::move(items)}}); }
  Task<bool> popUpContextMenu() { return done("popUpContextMenu", nullptr); }
  Task<bool> destroy() { return done("destroy", nullptr); }
};

// Events on kConnectivityEvents: the new list of kinds.
class ConnectivityPlugin : public Plugin {
 public:
  explicit ConnectivityPlugin(Channels& channels = Channels::current()) : Plugin(channels, kConnectivityPlugin) {}
  // The machine's connection kinds ("wifi", "ethernet", "vpn", "none", ...);
  // nullopt when the plug-in fails.
  Task<std::optional<std::vector<std::string>>> check();
  static std::vector<std::string> parseKinds(const Json& value);
};

// Hands a link to the program the system registered for its scheme (the
// browser for http and https). The caller checks the scheme first.
class UrlPlugin : public Plugin {
 public:
  static constexpr Ms kLaunchWait{5'000};
  enum class Launch { opened, refused, failed };

  explicit UrlPlugin(Channels& channels = Channels::current()) : Plugin(channels, kUrlPlugin) {}
  // True when the system opened it.
  Task<bool> launch(std::string url);
  // Opened (true), refused without an error (false), or failed: an error, a
  // time-out, a missing method or a reply that is no boolean.
  Task<Launch> open(std::string url);
  // Whether the system has a program for the link; false on any failure.
  Task<bool> canLaunch(std::string url);
};

class ClipboardPlugin : public Plugin {
 public:
  explicit ClipboardPlugin(Channels& channels = Channels::current()) : Plugin(channels, kClipboardPlugin) {}
  // The runner's answer as it came: an error is the platform's, which a caller may try again.
  Task<CallResult> setText(std::string text) { return call("setData", {{"text", std::move(text)}}, kWait); }
  Task<std::optional<std::string>> text();
};

class DeviceIdPlugin : public Plugin {
 public:
  explicit DeviceIdPlugin(Channels& channels = Channels::current()) : Plugin(channels, kDeviceIdPlugin) {}
  // The hardware id; nullopt on failure, possibly empty.
  Task<std::optional<std::string>> deviceId();
};

struct FileDialogRequest {
  std::string title;
  std::vector<std::string> extensions;  // without the dot; empty: any file
  std::string suggestedName;            // the save dialog's proposed name
  std::string initialDirectory;         // empty: the system's choice
};

struct FileDialogResult {
  enum class Outcome { chosen, cancelled, failed };
  Outcome outcome = Outcome::cancelled;
  std::string path;   // the chosen file's
  std::string error;  // why it failed, for the log

  bool chosen() const { return outcome == Outcome::chosen; }
};

// The system's open-file and save-file dialogs. The runner replies with the
// path the user chose, or null when they cancelled; the app reads or writes
// the file itself.
class FileDialogPlugin : public Plugin {
 public:
  // The user takes their time over a dialog; an answer after this is dropped.
  static constexpr Ms kDialogWait{30 * 60'000};

  explicit FileDialogPlugin(Channels& channels = Channels::current()) : Plugin(channels, kFileDialogPlugin) {}
  Task<FileDialogResult> openFile(FileDialogRequest request);
  Task<FileDialogResult> saveFile(FileDialogRequest request);
  // A path (a non-empty text), a cancel (null), else a failure.
  static FileDialogResult parse(const CallResult& result);
  static Json argument(const FileDialogRequest& request, bool save);
};

}  // namespace zvk::runner
