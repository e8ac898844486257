// An io_context run on a thread of its own, whose I/O ends on that thread.
//
// When the loop ends (stop(), or a handler stopping the context), its thread
// cancels what its owner holds open (OpenOnLoop) and then destroys the
// context, which closes every socket and timer still on it and collects every
// outstanding operation before the thread exits. Wine never completes a send
// left pending on a socket its peer reset, not even when the socket is closed;
// only a cancel (CancelIoEx) ends it, and without one the context's shutdown
// waits for that completion forever. So whoever owns a LoopThread keeps no I/O
// object of its context outside it, and holds the sockets that may carry such
// a send in an OpenOnLoop.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>

namespace zvk {

// The sockets open on one loop, used on that loop's thread only.
class OpenOnLoop {
 public:
  using Cancel = std::function<void()>;
  // Held by whoever owns the socket; leaves the list when it goes.
  class Entry {
   public:
    Entry(OpenOnLoop& list, Cancel cancel);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    OpenOnLoop& list_;
    std::list<Cancel>::iterator at_;
  };

  // Cancels every operation on a held socket and closes it.
  template <class Socket>
  Entry hold(Socket& socket) {
    return Entry(*this, [&socket] {
      boost::system::error_code ignored;
      socket.cancel(ignored);
      socket.close(ignored);
    });
  }
  void cancelAll();

 private:
  std::list<Cancel> open_;
};

class LoopThread {
 public:
  LoopThread();
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Valid until the loop has ended.
  boost::asio::io_context& context() { return *io_; }
  // What the loop's end cancels first; for the loop's handlers.
  OpenOnLoop& open() { return open_; }

  // Runs the loop on a new thread; once only.
  void start();
  // Started and not yet stopped (the loop may have ended by itself).
  bool started() const { return thread_.joinable(); }
  // Asks the loop to end (any thread); wait() then returns.
  void requestStop();
  // Ends the loop, lets its thread close what is left on it, and joins.
  void stop();
  // Blocks until the loop has ended, by stop() or by itself.
  void wait();

 private:
  std::unique_ptr<boost::asio::io_context> io_;
  OpenOnLoop open_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = false;
  bool ending_ = false;  // the loop has returned: the context is going or gone
};

}  // namespace zvk
