/*
 * Blocks inside io.run() while the surface serves; a signal and the deadline both end it by
 * stopping the loop, and only then is the surface stopped and the navigator cleared.
 */
#include "ui/testing/serve_fixture.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <utility>

#include "ui/nav/route_navigator.h"

namespace zvk::ui::testing {

int serveFixture(boost::asio::io_context& io, Runtime& runtime, WebSurfaceOptions options, int seconds) {
  WebSurface surface(runtime, std::move(options));
  if (!surface.start()) {
    std::fprintf(stderr, "cannot start the web surface\n");
    return 1;
  }
  std::printf("URL %s\n", surface.url().c_str());
  // Into a pipe stdout is fully buffered, so without the flush a waiting test would not see the
  // address.
  std::fflush(stdout);

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
  boost::asio::steady_timer limit(io, std::chrono::seconds(seconds));
  limit.async_wait([&](const boost::system::error_code& ec) {
    if (!ec) io.stop();
  });
  io.run();
  surface.stop();
  runtime.navigator().clear();
  return 0;
}

}  // namespace zvk::ui::testing
