// Serves a runtime's pages on the web surface for a browser test: prints the
// page's address and runs the loop until signalled or its time is up.
#pragma once

#include <boost/asio/io_context.hpp>

#include "ui/page/runtime.h"
#include "ui/web/web_surface.h"

namespace zvk::ui::testing {

// The program's exit status: 1 when the surface cannot start.
int serveFixture(boost::asio::io_context& io, Runtime& runtime, WebSurfaceOptions options, int seconds);

}  // namespace zvk::ui::testing
