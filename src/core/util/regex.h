// Regular expressions through PCRE2 (UTF mode, JIT where the platform has it).
// Patterns are written in the ECMAScript style; "$" matches only at the very end.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zvk::core {

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RegexOptions {
  bool caseless = false;
};

class Regex {
 public:
  using Options = RegexOptions;

  // Throws RegexError when the pattern does not compile.
  explicit Regex(std::string_view pattern) : Regex(pattern, Options{}) {}
  Regex(std::string_view pattern, Options options);
  // Nothing when the pattern does not compile.
  static std::optional<Regex> tryCompile(std::string_view pattern, Options options = {});
  // Only checks the pattern (no JIT work): cheap enough for validating input.
  static bool compiles(std::string_view pattern);

  // True when the pattern matches somewhere in the subject (anchors are the pattern's).
  // Invalid UTF-8 in the subject never matches.
  bool search(std::string_view subject) const;
  // The whole match and the capture groups of the first match (unset groups are empty).
  std::optional<std::vector<std::string>> firstMatch(std::string_view subject) const;

  // The subject with every match replaced by the literal replacement.
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;

  const std::string& pattern() const { return pattern_; }

 private:
  struct Code;
  Regex(std::string pattern, std::shared_ptr<const Code> code) : pattern_(std::move(pattern)), code_(std::move(code)) {}
  std::string pattern_;
  std::shared_ptr<const Code> code_;
};

}  // namespace zvk::core
