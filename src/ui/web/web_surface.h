// The web surface of a runtime: a loopback HTTP server that serves the renderer
// page and one WebSocket per open page. Every request must carry the per-run
// secret token as the first path segment and a loopback Host; a WebSocket must
// also come from the page's own Origin. No other local program or web page can
// read the screens or drive the client, nor hold the client's descriptors with
// connections that never show the token.
//
// The surface sends each page the tree, then its differences (TreeSync), and
// turns the page's events (addressed by element id) into handler calls on the
// loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/page/runtime.h"

namespace zvk::ui {

struct WebSurfaceOptions {
  std::uint16_t port = 0;  // 0: a free port picked by the system
  std::string title = "泽卡罗Zevkaro";
  // Application assets ("assets/images/logo.png" -> bytes); nullopt: not found.
  std::function<std::optional<std::string>(const std::string& path)> assets;
  // Connections that have not yet sent a request with the token; past this the
  // oldest is dropped.
  std::size_t maxWithoutToken = 16;
};

// One of the files built into the library: the page, its script, style and Preact.
struct WebAsset {
  const char* path;
  const char* mime;
  const unsigned char* data;
  std::size_t size;
};
const WebAsset* findWebAsset(const std::string& path);

class WebSurface {
 public:
  WebSurface(Runtime& runtime, WebSurfaceOptions options = {});
  ~WebSurface();
  WebSurface(const WebSurface&) = delete;
  WebSurface& operator=(const WebSurface&) = delete;

  // Binds 127.0.0.1 and starts serving on the runtime's loop; false when binding failed.
  bool start();
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // The page's address, token included: http://127.0.0.1:PORT/TOKEN/
  std::string url() const;
  std::size_t connections() const;
  // Connections refused for a wrong token, Host or Origin.
  std::size_t refused() const;

  // The desktop the page draws around the app (a runner that models its
  // window and tray); every open page and every later one gets the newest.
  void setDesktop(Json model);
  // Hands a text to every open page to put on the browser's clipboard (the
  // stand-in desktop's clipboard); a page opened later does not get it.
  void writeClipboard(const std::string& text);
  // The page's gestures on that desktop (window moves, resizes, close, tray clicks).
  void onDesktopGesture(std::function<void(const Json& gesture)> handler);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zvk::ui
