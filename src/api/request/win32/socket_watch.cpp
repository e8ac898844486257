// Winsock has no readiness wait on a socket that IOCP does not own, and
// handing c-ares's sockets to Asio would tie them to its completion port for
// good. So each socket reports its events to an event object
// (WSAEventSelect), which Asio waits on. Quirks:
// - WSAEventSelect makes the socket non-blocking; c-ares has made it so already.
// - FD_WRITE is recorded once when the socket can first send (and again only
//   after a send would block), so a write wait also counts FD_CONNECT, and a
//   socket that could send before the wait began is ready at once.
// - FD_READ is recorded again after each recv while data is left, so a read
//   wait never misses a second datagram.
#include "api/request/socket_watch.h"

#include <winsock2.h>
#include <windows.h>

#include <boost/asio/post.hpp>
#include <boost/asio/windows/object_handle.hpp>
#include <boost/system/system_error.hpp>

namespace zvk::api {

namespace asio = boost::asio;

struct SocketWatch::State : std::enable_shared_from_this<State> {
  State(asio::any_io_executor executor, SOCKET socket) : events(executor), socket(socket) {}

  asio::windows::object_handle events;
  SOCKET socket;
  Done read, write;
  bool waiting = false, posted = false, writable = true, closed = false;

  void arm() {
    if (closed) return;
    if (write && writable && !posted) {
      // Ready before the wait: FD_WRITE would not come again.
      posted = true;
      asio::post(events.get_executor(), [self = shared_from_this()] {
        self->posted = false;
        self->deliver({}, false, true);
      });
    }
    if (waiting || !(read || (write && !writable))) return;
    waiting = true;
    events.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      self->waiting = false;
      if (ec) return self->deliver(ec, true, true);
      WSANETWORKEVENTS happened{};
      if (WSAEnumNetworkEvents(self->socket, self->events.native_handle(), &happened) != 0) {
        return self->deliver(boost::system::error_code(WSAGetLastError(), boost::system::system_category()), true,
                             true);
      }
      const long e = happened.lNetworkEvents;
      if (e & (FD_WRITE | FD_CONNECT)) self->writable = true;
      self->deliver({}, (e & (FD_READ | FD_CLOSE)) != 0, (e & (FD_WRITE | FD_CONNECT | FD_CLOSE)) != 0);
    });
  }

  void deliver(const boost::system::error_code& ec, bool readable, bool canWrite) {
    if (readable && read) std::exchange(read, nullptr)(ec);
    if (canWrite && write) {
      if (!ec) writable = false;  // c-ares now writes until it would block, and asks again
      std::exchange(write, nullptr)(ec);
    }
    arm();
  }
};

SocketWatch::SocketWatch(asio::any_io_executor executor, std::intptr_t socket)
    : state_(std::make_shared<State>(std::move(executor), static_cast<SOCKET>(socket))) {
  HANDLE event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) {
    throw boost::system::system_error(boost::system::error_code(WSAGetLastError(), boost::system::system_category()),
                                      "socket watch");
  }
  state_->events.assign(event);
  if (WSAEventSelect(state_->socket, event, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) != 0) {
    throw boost::system::system_error(boost::system::error_code(WSAGetLastError(), boost::system::system_category()),
                                      "socket watch");
  }
}

SocketWatch::~SocketWatch() {
  // The socket stays c-ares's; only its tie to the event ends.
  state_->closed = true;
  WSAEventSelect(state_->socket, nullptr, 0);
  boost::system::error_code ignored;
  state_->events.cancel(ignored);
  state_->events.close(ignored);
  const auto aborted = asio::error::make_error_code(asio::error::operation_aborted);
  if (state_->read) asio::post(state_->events.get_executor(), [done = std::exchange(state_->read, nullptr), aborted] { done(aborted); });
  if (state_->write) asio::post(state_->events.get_executor(), [done = std::exchange(state_->write, nullptr), aborted] { done(aborted); });
}

void SocketWatch::waitReadable(Done done) {
  state_->read = std::move(done);
  state_->arm();
}

void SocketWatch::waitWritable(Done done) {
  state_->write = std::move(done);
  state_->arm();
}

}  // namespace zvk::api
