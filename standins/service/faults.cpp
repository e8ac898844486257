/*
 * Turns the text form of a fault into a Fault. The repeat suffix is taken off first, then the rest
 * is matched against the fixed words, the prefixed forms and last a bare HTTP status. Text that
 * fits none, or has a number out of range, gives no fault at all.
 */
#include "faults.h"

#include <charconv>

#include "diagnosis_answers.h"

namespace zvk::standins {

namespace {
std::optional<int> number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12x", an empty text and a value too large for int are all
  // refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<Fault> Fault::parse(std::string_view text) {
  Fault fault;
  // "502*3" sets times to 3 and leaves "502" for the matching below; without a star times stays
  // -1.
  if (const auto star = text.rfind('*'); star != std::string_view::npos) {
    auto times = number(text.substr(star + 1));
    if (!times || *times < 1) return std::nullopt;
    fault.times = *times;
    text = text.substr(0, star);
  }
  if (text == "reset") {
    fault.kind = Kind::reset;
  } else if (text == "endless") {
    fault.kind = Kind::endless;
  } else if (text == "huge") {
    fault.kind = Kind::hugeLength;
  } else if (text == "silent") {
    fault.kind = Kind::silent;
  } else if (text.starts_with("json:")) {
    auto length = number(text.substr(5));
    if (!length || *length < 32) return std::nullopt;
    fault.kind = Kind::bigJson;
    fault.length = *length;
  } else if (text.starts_with("drip:")) {
    auto ms = number(text.substr(5));
    if (!ms || *ms < 1) return std::nullopt;
    fault.kind = Kind::drip;
    fault.delayMs = *ms;
  } else if (text.starts_with("deep:")) {
    auto levels = number(text.substr(5));
    if (!levels || *levels < 1) return std::nullopt;
    fault.kind = Kind::deepJson;
    fault.length = *levels;
  } else if (text == "badjson") {
    fault.kind = Kind::badJson;
  } else if (text == "null") {
    fault.kind = Kind::nullJson;
  } else if (text == "30018") {
    fault.kind = Kind::merchantMismatch;
  } else if (text.starts_with("30018:") || text.starts_with("short:")) {
    // Both prefixes have six characters, so one offset serves the two. The lower limit is the
    // unpadded answer: 33 characters for code 0, 39 for 30018, since a shorter one could not be
    // produced.
    auto length = number(text.substr(6));
    const int code = text.starts_with("short:") ? 0 : 30018;
    if (!length || *length < static_cast<int>(answerOfLength(code, 0).size())) return std::nullopt;
    fault.kind = code == 0 ? Kind::shortAnswer : Kind::merchantMismatch;
    fault.length = *length;
  } else if (text.starts_with("code:")) {
    auto code = number(text.substr(5));
    // Code 0 means success, so it cannot stand for a refusal.
    if (!code || *code == 0) return std::nullopt;
    fault.kind = Kind::refusal;
    fault.status = *code;
  } else if (text.starts_with("slow:")) {
    auto ms = number(text.substr(5));
    if (!ms || *ms < 0) return std::nullopt;
    fault.kind = Kind::slow;
    fault.delayMs = *ms;
  } else if (auto status = number(text); status && *status >= 300 && *status <= 599) {
    fault.kind = *status < 400 ? Kind::redirect : Kind::status;
    fault.status = *status;
  } else {
    return std::nullopt;
  }
  return fault;
}

}  // namespace zvk::standins
