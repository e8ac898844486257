// The runner under wine starts no browser: the page is drawn by a Chromium
// outside wine (the Debian one), which its address reaches on loopback.
#include "platform/browser.h"

#include <cstdio>

namespace zvk::standin {

struct Browser::Impl {};

Browser::Browser(std::string, std::function<void()>) {}

Browser::~Browser() = default;

bool Browser::open(const RunDirectory&, const std::string&, const std::string& url) {
  std::printf("URL %s\n", url.c_str());
  std::fflush(stdout);
  return false;
}

bool Browser::reopen() { return false; }

}  // namespace zvk::standin
