#include "shell/tools.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "api/request/url.h"
#include "appdata/toasts.h"
#include "core/async/clock.h"
#include "shell/global.h"
#include "core/log/logger.h"
#include "core/util/datetime.h"
#include "core/util/local_time.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "ui/nav/route_navigator.h"

namespace zvk::shell {

namespace {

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

Tools::ToastSink Tools::setToastSink(ToastSink next) {
  // Toasts from below the shell (plain texts) reach the same sink.
  appdata::Toasts::setSink(next ? appdata::Toasts::Sink([next](const appdata::Toast& toast) {
    next(ToastRequest{toast.text, toast.autoHideMs, {}});
  })
                                : appdata::Toasts::Sink());
  return std::exchange(seams().toast, std::move(next));
}

Tools::UrlOpener Tools::setUrlOpener(UrlOpener next) { return std::exchange(seams().opener, std::move(next)); }

bool Tools::showToast(const std::string& text, std::int64_t autoHideMs, ui::BuilderPage::Builder builder) {
  if (!builder) return appdata::Toasts::show(text, autoHideMs);
  if (text.empty()) return false;
  logger().log("展示Toast: " + text);
  try {
    if (seams().toast) seams().toast(ToastRequest{text, autoHideMs, std::move(builder)});
  } catch (...) {
  }
  return true;
}

void Tools::presentToast(ui::Runtime& runtime, const ToastRequest& t) {
  if (!t.builder) {
    runtime.navigator().showToast({.text = t.text, .durationMs = static_cast<int>(t.autoHideMs)});
    return;
  }
  auto page = ui::BuilderPage::make(t.builder);
  ui::LayerOptions layer;
  layer.barrier = ui::kTransparent;
  layer.dismissOnTouchOutside = false;
  layer.dismissOnBack = false;
  layer.placement = "bottom";
  runtime.navigator().showOverlay(ui::EntryKind::toast, page, layer);
  std::weak_ptr<ui::BuilderPage> weak = page;
  const ui::MountedPage* raw = page.get();
  auto* nav = &runtime.navigator();
  runtime.spawn([](ui::RouteNavigator* nav, std::weak_ptr<ui::BuilderPage> weak, const ui::MountedPage* raw,
                   std::int64_t ms) -> Task<void> {
    co_await core::Clock::current().sleep(std::chrono::milliseconds(ms));
    // Held by its entry while shown; once it is gone, so may be the window.
    if (auto p = weak.lock(); p && p->mounted()) nav->remove(raw);
  }(nav, weak, raw, std::max<std::int64_t>(0, t.autoHideMs)), "toast");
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
  const auto found = core::localTime(seconds);
  if (!found) return {};
  const std::tm& local = *found;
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
    const auto instant = core::Datetime::parseServerTime(trimmed);
    if (!instant) return trimmed;
    std::string shown = formatDateTimeYmdHm(*instant);
    if (withRelative) shown += " (" + formatRelativeFromNow(*instant) + ")";
    return shown;
  } catch (const std::exception&) {
    return fallback;
  }
}


}  // namespace zvk::shell
