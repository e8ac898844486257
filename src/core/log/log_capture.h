// Records every log message while alive, muted or not (tests).
#pragma once

#include <string>
#include <vector>

#include "core/log/logger.h"

namespace zvk::core {

class LogCapture {
 public:
  struct Line {
    std::string tag;
    std::string message;
  };

  LogCapture() {
    previous_ = Logger::setObserver([this](const std::string& tag, std::string_view message) {
      lines_.push_back({tag, std::string(message)});
    });
  }
  ~LogCapture() { Logger::setObserver(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Line>& lines() const { return lines_; }

  // True when some message of the tag (any tag when empty) contains the text.
  bool contains(std::string_view text, std::string_view tag = {}) const {
    for (const auto& line : lines_) {
      if ((tag.empty() || line.tag == tag) && line.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  void clear() { lines_.clear(); }

 private:
  std::vector<Line> lines_;
  Logger::Observer previous_;
};

}  // namespace zvk::core
