/*
 * Compiles patterns with PCRE2 and runs them over UTF-8 subjects. The compiled pattern lives in a
 * reference-counted Code that copies of a Regex share; it is only read while matching, and search
 * and firstMatch each create match data of their own. The constructor, tryCompile and compiles all
 * go through compile() and differ in how they report failure: an exception, nullopt or false.
 */
#include "core/util/regex.h"

// Must be defined before pcre2.h is included, since the header uses it to map its generic names to
// the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zvk::core {

// Owns the compiled pattern. The free function ignores null, which is what a failed compile leaves
// here.
struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// Sized from the pattern, so there is room for all its groups. Copying is deleted because two
// owners would free the same block twice.
struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

// Returns null on failure and fills `error` only when one is given. The caller owns the result and
// has to free it.
pcre2_code* compile(std::string_view pattern, Regex::Options options, std::string* error, bool jit = true) {
  // No PCRE2_UCP: as in ECMAScript, \d, \w and \b stay ASCII.
  uint32_t flags = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY;
  if (options.caseless) flags |= PCRE2_CASELESS;
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &code,
                                       &offset, nullptr);
  if (compiled == nullptr) {
    if (error != nullptr) {
      PCRE2_UCHAR buffer[256];
      pcre2_get_error_message(code, buffer, sizeof buffer);
      *error = std::string(reinterpret_cast<const char*>(buffer)) + " at offset " + std::to_string(offset);
    }
    return nullptr;
  }
  // JIT is an optimisation only; the interpreter serves when it is unavailable.
  if (jit) pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
  return compiled;
}

}  // namespace

Regex::Regex(std::string_view pattern, Options options) : pattern_(pattern) {
  std::string error;
  auto code = std::make_shared<Code>();
  code->code = compile(pattern, options, &error);
  // The matching methods use code_ without a check, so a failed compile must not produce a Regex.
  if (code->code == nullptr) throw RegexError("bad regular expression \"" + pattern_ + "\": " + error);
  code_ = std::move(code);
}

bool Regex::compiles(std::string_view pattern) {
  pcre2_code* compiled = compile(pattern, Options{}, nullptr, false);
  pcre2_code_free(compiled);
  return compiled != nullptr;
}

std::optional<Regex> Regex::tryCompile(std::string_view pattern, Options options) {
  auto code = std::make_shared<Code>();
  code->code = compile(pattern, options, nullptr);
  if (code->code == nullptr) return std::nullopt;
  return Regex(std::string(pattern), std::move(code));
}

bool Regex::search(std::string_view subject) const {
  MatchData match(code_->code);
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                             match.data, nullptr);
  // Negative codes cover both "no match" and errors, such as a subject that is not valid UTF-8.
  return rc >= 0;
}

std::optional<std::vector<std::string>> Regex::firstMatch(std::string_view subject) const {
  MatchData match(code_->code);
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                             match.data, nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
  // The count comes from the pattern, not from rc, which stops at the last group that was set.
  // "x(y)?z" on "xz" therefore still yields two entries, and callers may index any group of their
  // pattern.
  const uint32_t pairs = pcre2_get_ovector_count(match.data);
  std::vector<std::string> groups;
  groups.reserve(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    const PCRE2_SIZE start = ovector[2 * i];
    const PCRE2_SIZE end = ovector[2 * i + 1];
    // A \K inside a lookahead can put the start past the end; the second test keeps the length
    // from wrapping around.
    if (start == PCRE2_UNSET || end < start) {
      groups.emplace_back();
    } else {
      groups.emplace_back(subject.substr(start, end - start));
    }
  }
  return groups;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
  // A first guess at the size. When it is too small, the overflow flag makes PCRE2 report the
  // length it needs, terminating zero included, and the second attempt runs with exactly that.
  std::string out(subject.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE size = out.size();
    const int rc = pcre2_substitute(
        code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
        reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
    if (rc >= 0) {
      // On success `size` leaves out the terminating zero.
      out.resize(size);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return std::string(subject);  // invalid UTF-8: left as it is
    out.resize(size);
  }
  return std::string(subject);
}

}  // namespace zvk::core
