/*
 * Waits for readiness on a c-ares socket by wrapping its descriptor in an Asio stream descriptor,
 * on which only waits are started here, no reads or writes.
 */
#include "api/request/socket_watch.h"

#include <boost/asio/posix/stream_descriptor.hpp>

namespace zvk::api {

namespace asio = boost::asio;

struct SocketWatch::State {
  State(asio::any_io_executor executor, int fd) : descriptor(std::move(executor), fd) {}
  asio::posix::stream_descriptor descriptor;
};

SocketWatch::SocketWatch(asio::any_io_executor executor, std::intptr_t socket)
    : state_(std::make_shared<State>(std::move(executor), static_cast<int>(socket))) {}

// release() ends pending waits with operation_aborted; a descriptor destroyed while it still owned
// the socket would close it.
SocketWatch::~SocketWatch() {
  // Handed back, never closed: c-ares closes it.
  state_->descriptor.release();
}

void SocketWatch::waitReadable(Done done) {
  state_->descriptor.async_wait(asio::posix::descriptor_base::wait_read, std::move(done));
}

void SocketWatch::waitWritable(Done done) {
  state_->descriptor.async_wait(asio::posix::descriptor_base::wait_write, std::move(done));
}

}  // namespace zvk::api
