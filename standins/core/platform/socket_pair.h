// Two connected stream sockets of this process, for a relay that hands one
// end on and pumps the other: a Unix socket pair on posix; on Windows a
// loopback TCP pair, since wine has no Unix sockets (WSAEAFNOSUPPORT).
#pragma once

#include "core_state.h"

namespace zvk::standins {

boost::system::error_code socketPair(const asio::any_io_executor& executor, Upstream& one, Upstream& other);

}  // namespace zvk::standins
