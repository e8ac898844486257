#include "core/log/unhandled_errors.h"

#include <map>
#include <mutex>
#include <vector>

#include "core/log/logger.h"

namespace zvk::core {

namespace {
// Set once the table is destroyed at exit: a registration held by another
// static (crash reporting's) may be released after it, and must not touch it.
bool tableGone = false;

// Background work may finish on other threads: the sink table has its own lock.
struct SinkTable {
  std::mutex mutex;
  std::map<unsigned long long, UnhandledErrors::Sink> sinks;
  unsigned long long next = 1;
  ~SinkTable() { tableGone = true; }
};

SinkTable& table() {
  static SinkTable instance;
  return instance;
}
}  // namespace

UnhandledErrors::Registration& UnhandledErrors::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void UnhandledErrors::Registration::reset() {
  if (!id_ || tableGone) return;
  auto& t = table();
  std::lock_guard lock(t.mutex);
  t.sinks.erase(id_);
  id_ = 0;
}

UnhandledErrors::Registration UnhandledErrors::addSink(Sink sink) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const auto id = t.next++;
  t.sinks.emplace(id, std::move(sink));
  return Registration(id);
}

std::string UnhandledErrors::describe(const std::exception_ptr& error) {
  if (!error) return "没有异常";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知异常";
  }
}

void UnhandledErrors::report(std::string_view where, const std::exception_ptr& error) {
  Logger::get("/common/unhandled").log("未处理的异常 [" + std::string(where) + "]: " + describe(error));
  std::vector<Sink> sinks;
  if (tableGone) return;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    for (const auto& [id, sink] : t.sinks) sinks.push_back(sink);
  }
  // A sink that throws must not take the reporter down with it.
  for (const auto& sink : sinks) {
    try {
      sink(where, error);
    } catch (...) {
    }
  }
}

}  // namespace zvk::core
