#include "shell/tools.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "api/request/url.h"
#include "core/async/clock.h"
#include "shell/global.h"
#include "core/log/logger.h"
#include "core/util/regex.h"
#include "core/util/text.h"

namespace zvk::shell {

namespace {

constexpr std::int64_t kServiceZoneOffsetMs = 8 * 3600 * 1000;

std::int64_t number(const std::string& digits) { return digits.empty() ? 0 : std::stoll(digits); }

// Unix milliseconds of a UTC date-time; out-of-range fields carry over into the
// next larger one, as the service's own date library reads them.
std::optional<std::int64_t> utcMs(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                  std::int64_t minute, std::int64_t second, std::int64_t millisecond) {
  const std::int64_t months = year * 12 + (month - 1);
  const std::int64_t wholeYears = months >= 0 ? months / 12 : (months - 11) / 12;
  if (wholeYears < -30000 || wholeYears > 30000) return std::nullopt;
  const auto firstOfMonth = std::chrono::year(static_cast<int>(wholeYears)) /
                            std::chrono::month(static_cast<unsigned>(months - wholeYears * 12 + 1)) /
                            std::chrono::day(1);
  const std::int64_t days = std::chrono::sys_days(firstOfMonth).time_since_epoch().count() + day - 1;
  return (((days * 24 + hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
}

std::optional<std::int64_t> parseServiceZoneTime(const std::string& text) {
  static const core::Regex pattern(
      R"(^(\d{4})[/-](\d{1,2})[/-](\d{1,2})(?:\s+(\d{1,2})(?::(\d{1,2}))?(?::(\d{1,2}))?)?$)");
  const auto m = pattern.firstMatch(text);
  if (!m) return std::nullopt;
  const auto& g = *m;
  const auto ms = utcMs(number(g[1]), number(g[2]), number(g[3]), number(g[4]), number(g[5]), number(g[6]), 0);
  if (!ms) return std::nullopt;
  return *ms - kServiceZoneOffsetMs;
}

std::optional<std::int64_t> parseIso(const std::string& text) {
  static const core::Regex pattern(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)");
  const auto m = pattern.firstMatch(text);
  if (!m) return std::nullopt;
  const auto& g = *m;
  // Only reached for texts with a zone, so a zone-less match is unreadable here.
  if (g[8].empty()) return std::nullopt;
  const std::string fraction = g[7].substr(0, 3);
  std::int64_t millisecond = number(fraction);
  for (std::size_t i = fraction.size(); i < 3; ++i) millisecond *= 10;
  auto ms = utcMs(number(g[1]), number(g[2]), number(g[3]), number(g[4]), number(g[5]), number(g[6]), millisecond);
  if (ms && !g[9].empty()) {
    const std::int64_t offset = (number(g[10]) * 60 + number(g[11])) * 60 * 1000;
    *ms += g[9] == "-" ? offset : -offset;
  }
  return ms;
}
struct Seams {
  Tools::ToastSink toast;
  Tools::UrlOpener opener;
};

Seams& seams() {
  static Seams s;
  return s;
}

core::Logger& logger() { return core::Logger::get("/common/Tools"); }

std::string padded(long value, int width) {
  std::string text = std::to_string(value);
  while (static_cast<int>(text.size()) < width) text.insert(text.begin(), '0');
  return text;
}
}  // namespace

Tools::ToastSink Tools::setToastSink(ToastSink next) { return std::exchange(seams().toast, std::move(next)); }

Tools::UrlOpener Tools::setUrlOpener(UrlOpener next) { return std::exchange(seams().opener, std::move(next)); }

bool Tools::showToast(const std::string& text, std::int64_t autoHideMs, ui::BuilderPage::Builder builder) {
  if (text.empty()) return false;
  logger().log("展示Toast: " + text);
  try {
    if (seams().toast) seams().toast(ToastRequest{text, autoHideMs, std::move(builder)});
  } catch (...) {
  }
  return true;
}

Task<bool> Tools::safeOpenUrl(std::string url, bool sensitive) {
  std::string failure;
  try {
    // Links come from the API: only the web may be opened, never a file or another program.
    if (!api::Url::parse(url)) throw std::invalid_argument("not an http or https URL");
    if (!seams().opener) throw std::runtime_error("no URL opener");
    if (co_await seams().opener(url)) co_return true;
    failure = "the system could not open it";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  logger().log(sensitive ? std::string("打开页面失败") : "打开URL失败: " + failure);
  co_return false;
}

std::string Tools::resolvePageLinkUrl(const std::string& link) {
  if (link.empty()) return {};
  if (link.starts_with("http://") || link.starts_with("https://")) return link;
  const auto& links = Global::pageLinkData;
  const Json base = links.is_object() ? links.value("base_url", Json()) : Json();
  if (base.is_string() && !base.get_ref<const std::string&>().empty()) return base.get<std::string>() + link;
  return link;
}

std::string Tools::formatDateTimeYmdHm(std::int64_t unixMs) {
  const std::time_t seconds = static_cast<std::time_t>(unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  return padded(local.tm_year + 1900L, 4) + "/" + padded(local.tm_mon + 1, 2) + "/" + padded(local.tm_mday, 2) + " " +
         padded(local.tm_hour, 2) + ":" + padded(local.tm_min, 2);
}

std::string Tools::formatRelativeFromNow(std::int64_t unixMs) {
  const std::int64_t d = core::Clock::current().wallMs() - unixMs;
  const bool past = d >= 0;
  const std::int64_t s = (past ? d : -d) / 1000;
  if (s < 60) return past ? "刚刚" : "即将";
  const std::int64_t m = s / 60;
  std::string amount;
  if (m <= 59) {
    amount = std::to_string(m) + "分钟";
  } else if (m / 60 <= 23) {
    amount = std::to_string(m / 60) + "小时";
  } else {
    amount = std::to_string(m / 60 / 24) + "天";
  }
  return amount + (past ? "前" : "后");
}

std::string Tools::formatServerTimeDisplay(std::string_view text, const std::string& fallback, bool withRelative) {
  try {
    const std::string trimmed = core::text::trim(text);
    if (trimmed.empty()) return fallback;
    const auto instant = parseServerTimeToLocal(trimmed);
    if (!instant) return trimmed;
    std::string shown = formatDateTimeYmdHm(*instant);
    if (withRelative) shown += " (" + formatRelativeFromNow(*instant) + ")";
    return shown;
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string windowsRunDirectory() {
  const char* directory = std::getenv("ZVK_WINDOWS_RUN_DIRECTORY");
  if (directory == nullptr || *directory == '\0') {
    throw std::logic_error("Windows application runtime directory is unavailable");
  }
  return directory;
}

std::optional<std::int64_t> Tools::parseServerTimeToLocal(std::string_view raw) {
  try {
    const std::string text = core::text::trim(raw);
    if (text.empty() || text.size() > 64) return std::nullopt;
    static const core::Regex zoneSuffix(R"(([+-]\d{2}:\d{2}|[+-]\d{4})$)");
    if (text.find('Z') == std::string::npos && !zoneSuffix.search(text)) return parseServiceZoneTime(text);
    if (auto instant = parseIso(text)) return instant;
    std::string dashed = text;
    std::replace(dashed.begin(), dashed.end(), '/', '-');
    return parseIso(dashed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zvk::shell
