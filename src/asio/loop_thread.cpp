/*
 * Runs an io_context on its own thread and tears it down there. After run() returns, the thread
 * marks the end, cancels the held sockets, destroys the context and wakes wait(); stop() asks for
 * this and joins.
 */
#include "asio/loop_thread.h"

namespace zvk {

OpenOnLoop::Entry::Entry(OpenOnLoop& list, Cancel cancel)
    : list_(list), at_(list.open_.insert(list.open_.end(), std::move(cancel))) {}

// The stored iterator is still valid here, as a list keeps it while other entries come and go.
OpenOnLoop::Entry::~Entry() { list_.open_.erase(at_); }

void OpenOnLoop::cancelAll() {
  for (const auto& cancel : open_) cancel();
}

LoopThread::LoopThread() : io_(std::make_unique<boost::asio::io_context>()) {}

LoopThread::~LoopThread() {
  stop();
  // Never started: nothing ran on it, so it may end here.
  io_.reset();
}

void LoopThread::start() {
  if (thread_.joinable() || !io_) return;
  running_ = true;
  thread_ = std::thread([this] {
    io_->run();
    {
      // Set under the lock before the context goes, so that requestStop() cannot call stop() on a
      // destroyed one.
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    open_.cancelAll();
    io_.reset();
    std::lock_guard lock(mutex_);
    running_ = false;
    ended_.notify_all();
  });
}

void LoopThread::requestStop() {
  std::lock_guard lock(mutex_);
  if (!ending_ && io_) io_->stop();
}

void LoopThread::stop() {
  if (!thread_.joinable()) return;
  requestStop();
  thread_.join();
}

void LoopThread::wait() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return !running_; });
}

}  // namespace zvk
