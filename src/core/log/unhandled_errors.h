// Where errors that nobody caught end up: background tasks, UI handlers. Each
// is logged with where it happened and its what(), then handed to every sink
// registered at the time (crash reporting attaches one; tests attach theirs).
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace zvk::core {

class UnhandledErrors {
 public:
  using Sink = std::function<void(std::string_view where, const std::exception_ptr& error)>;

  // Keeps a sink registered while it lives.
  class Registration {
   public:
    Registration() = default;
    explicit Registration(unsigned long long id) : id_(id) {}
    Registration(Registration&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }
    void reset();

   private:
    unsigned long long id_ = 0;
  };

  [[nodiscard]] static Registration addSink(Sink sink);
  // Logs "未处理的异常 [where]: what" under "/common/unhandled", then tells the sinks.
  static void report(std::string_view where, const std::exception_ptr& error);
  // The error's what(), or a fixed text for what is no std::exception.
  static std::string describe(const std::exception_ptr& error);
};

}  // namespace zvk::core
