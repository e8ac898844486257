/*
 * Reads values out of JSON maps of uncertain shape. member() finds the value or yields a shared
 * null, and the other readers branch on the kind of what it returns, so a missing key, a null and
 * a non-map all end in the same place. Numbers written as text go through parseDouble, and doubles
 * that must become integers go through truncated().
 */
#include "core/util/json_fields.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/util/text.h"

namespace zvk::core::field {

namespace {

// 2^63: the first double past the int64 range.
constexpr double kIntLimit = 9223372036854775808.0;

// from_chars accepts no leading plus, so one is dropped first. The number must use up the whole
// trimmed text: "12abc" stops after 12 and is refused. from_chars does read "inf" and "nan", hence
// the finite check.
std::optional<double> parseDouble(std::string_view s) {
  s = text::trimView(s);
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double d = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::int64_t> truncated(double d) {
  // Casting a double outside the int64 range is undefined, so the range is checked first. -2^63
  // itself fits and passes, 2^63 does not, which is why the two comparisons differ.
  if (!std::isfinite(d) || d >= kIntLimit || d < -kIntLimit) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace

// The result refers into `map`, or to the static null, so it must not outlive the map or a change
// to it.
const Json& member(const Json& map, std::string_view key) {
  static const Json null;
  if (!map.is_object()) return null;
  const auto it = map.find(key);
  return it == map.end() ? null : *it;
}

std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  // Unsigned first: it counts as an integer too, and above 2^63 would wrap.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) {
    // Positional from 1e-6 up to 1e21 with at least one fraction digit
    // (1.0, 0.0001), else an exponent without padding (1e-7, 1e+21).
    const double d = value.get<double>();
    // Handled before the formatting below, whose magnitude comparisons mean nothing for NaN.
    if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity";
    char buf[512];
    const double magnitude = std::fabs(d);
    if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
      std::string out(buf, end);
      // The shortest fixed form of 3.0 is "3"; the added ".0" keeps a double distinct from an
      // integer.
      if (out.find('.') == std::string::npos) out += ".0";
      return out;
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string out(buf, end);
    const auto e = out.find('e');
    // to_chars pads the exponent to two digits. In "1e-07" the index skips the 'e' and the sign,
    // then the zero, giving "1e-7"; the loop's bound keeps the last digit.
    std::size_t digits = e + 2;
    while (digits + 1 < out.size() && out[digits] == '0') ++digits;
    return out.substr(0, e + 2) + out.substr(digits);
  }
  if (value.is_null()) return "null";
  return value.dump();
}

std::string text(const Json& map, std::string_view key, std::string_view def) {
  const Json& value = member(map, key);
  // A member that is present but empty stays "" and does not give way to the default.
  return value.is_null() ? std::string(def) : textOf(value);
}

std::string string(const Json& map, std::string_view key) {
  const Json& value = member(map, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<std::int64_t> toInt(const Json& value) {
  // Unsigned first: it counts as an integer too, and above 2^63 would wrap.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return truncated(value.get<double>());
  if (value.is_string()) {
    const std::string_view s = text::trimView(value.get_ref<const std::string&>());
    // Whole numbers are tried first because a double holds only 53 bits exactly: 9007199254740993
    // would come out one lower. "12.75" fails here and becomes 12 through the double.
    if (auto whole = text::parseInt(s)) return whole;
    if (auto d = parseDouble(s)) return truncated(*d);
  }
  return std::nullopt;
}

std::optional<std::int64_t> wholeNumber(const Json& map, std::string_view key) {
  const Json& value = member(map, key);
  if (!value.is_number_integer()) return std::nullopt;
  // Without this check 18446744073709551615 would wrap to -1.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return value.get<std::int64_t>();
}

std::optional<double> number(const Json& map, std::string_view key) {
  const Json& value = member(map, key);
  // Integers beyond 2^53 may be rounded to the nearest double here.
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return parseDouble(value.get_ref<const std::string&>());
  return std::nullopt;
}

bool isTrue(const Json& map, std::string_view key) {
  const Json& value = member(map, key);
  return value.is_boolean() && value.get<bool>();
}

}  // namespace zvk::core::field
