// The window's page in Chromium (app mode, on the owner-only launch page), or
// its address printed as "URL <address>" where there is none to start: no
// display, `--browser none`, or Windows, whose runner under wine leaves the
// page to the Debian Chromium outside it. Closing Chromium's window is the
// window's close; asking the window to show again opens it anew.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zvk::standin {

class RunDirectory;

class Browser {
 public:
  Browser(std::string mode, std::function<void()> onClosed);
  ~Browser();  // ends a Chromium it started
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // False when the page is only printed.
  bool open(const RunDirectory& runDir, const std::string& launchFile, const std::string& url);
  // Opens the page again after its window was closed; false when it cannot.
  bool reopen();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zvk::standin
