// Named console loggers, one per tag. All are muted in normal use; developer
// mode clears the global flag and unmuteAll() reaches the loggers made before.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zvk::core {

class Logger {
 public:
  // The cached logger for the tag; created on first use with the global flag.
  static Logger& get(std::string_view tag);

  // Prints "HH:mm:ss.mmm [tag] message"; false when muted.
  bool log(std::string_view message);

  // Copies the global flag into every cached logger.
  static void unmuteAll();
  static void setGlobalMute(bool muted);
  static bool globalMute();

  const std::string& tag() const { return tag_; }
  bool muted() const { return muted_; }

  // Sees every message, printed or muted, while installed (tests and the
  // diagnostic tools). Returns the previous observer.
  using Observer = std::function<void(const std::string& tag, std::string_view message)>;
  static Observer setObserver(Observer observer);

  explicit Logger(std::string tag, bool muted) : tag_(std::move(tag)), muted_(muted) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  std::string tag_;
  bool muted_;
};

}  // namespace zvk::core
