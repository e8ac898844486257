#include "diag/crash/crash_report_filter.h"

#include <functional>
#include <string>
#include <vector>

#include "core/util/text.h"
#include "diag/crash/diagnostic_logs.h"
#include "diag/crash/failed_request_filter.h"
#include "diag/crash/release_health.h"
#include "diag/sentry/sentry_event.h"

namespace zvk::diag {

namespace {

using N = IgnoreNames;

struct View {
  std::string t;  // first exception's type
  std::string v;  // its value
  std::string lower;
  std::vector<std::pair<std::string, std::string>> all;  // every exception's (type, value)
  std::vector<sentry_event::Frame> frames;               // of the first exception

  bool has(std::string_view part) const { return v.find(part) != std::string::npos; }
  bool lowerHas(std::string_view part) const { return lower.find(part) != std::string::npos; }
  bool anyValue(const std::function<bool(const std::string&)>& test) const {
    for (const auto& [type, value] : all) {
      if (test(value)) return true;
    }
    return false;
  }
  bool anyFrame(const std::function<bool(const sentry_event::Frame&)>& test) const {
    for (const auto& f : frames) {
      if (test(f)) return true;
    }
    return false;
  }
};

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool hasAny(const std::string& text, std::initializer_list<std::string_view> parts) {
  for (auto part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}

using Row = std::function<bool(const View&)>;

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // 1
      [](const View& e) {
        return hasAny(e.v, {"XMLHttpRequest onError", "[connection error]", "[connection timeout]", "[receive timeout]",
                            "[send timeout]"});
      },
      // 2
      [](const View& e) {
        return e.t == N::kFormatError &&
               (hasAny(e.v, {"Missing extension byte", "Invalid UTF-8 byte", "Unexpected extension byte"}) ||
                e.lowerHas("extension byte") || e.lowerHas("invalid utf-8"));
      },
      // 3
      [](const View& e) { return hasAny(e.v, {"method not found: 'a' on null", "method not found: 'parentElement' on null"}); },
      // 4
      [](const View& e) { return e.t == N::kIoError && e.has("Unable to create parent directories") && e.has("datastore"); },
      // 5
      [](const View& e) {
        return e.t == "SecurityException" && hasAny(e.v, {"addOnPermissionsChangeListener", "OBSERVE_GRANT_REVOKE_PERMISSIONS"});
      },
      // 6
      [](const View& e) { return e.t == N::kRangeError && e.has("Not in inclusive range 0..8: 80"); },
      // 7
      [](const View& e) { return contains(e.t, "CannotDeliverBroadcastException"); },
      // 8
      [](const View& e) { return e.t == N::kHttpProtocolError && hasAny(e.v, {"unsolicited response", "Unexpected response"}); },
      // 9
      [](const View& e) { return e.lowerHas("unable to load asset"); },
      // 10
      [](const View& e) { return e.t == N::kPlatformCallError && e.has("Unable to open clipboard"); },
      // 11
      [](const View& e) { return e.t == "NullPointerException" && e.has("FileDescriptor must not be null"); },
      // 12
      [](const View& e) {
        if (e.t != N::kNullCheckError || !e.has("Null check operator used on a null value")) return false;
        return e.anyFrame([](const sentry_event::Frame& f) {
          return contains(f.filename, N::kEditableTextSource) || contains(f.function, N::kToolbarToggle) ||
                 contains(f.filename, N::kNoticeDialogSource) ||
                 (contains(f.filename, N::kTextPainterSource) && contains(f.function, N::kOffsetLookup)) ||
                 (contains(f.filename, N::kParagraphSource) && contains(f.function, N::kParagraphHitTest));
        });
      },
      // 13
      [](const View& e) {
        for (const auto& [type, value] : e.all) {
          if (hasAny(value, {"QUERY_ADVANCED_PROTECTION_MODE", "AwAdvancedProtectionStatusManagerBridge"})) return true;
          if (type == N::kBridgeUncaught && contains(value, "com.google.android.webview")) return true;
        }
        return false;
      },
      // 14
      [](const View& e) {
        return e.anyValue([](const std::string& v) { return contains(v, "invalid pointerIndex") && contains(v, "MotionEvent"); });
      },
      // 15
      [](const View& e) {
        for (const auto& [type, value] : e.all) {
          if (type == "DeadSystemException" || contains(value, "DeadSystemException")) return true;
        }
        return false;
      },
      // 16
      [](const View& e) {
        if (!e.lowerHas("invalid image data") && !e.lowerHas("codec failed to produce an image")) return false;
        return e.anyFrame([](const sentry_event::Frame& f) {
          return contains(f.filename, N::kImageLoadingSource) || contains(f.filename, N::kPaintingSource);
        });
      },
      // 17
      [](const View& e) {
        if (!contains(e.t, N::kNotNullableError) || !e.has("Null is not a valid value for 'error'")) return false;
        return e.anyFrame([](const sentry_event::Frame& f) {
          return contains(f.filename, N::kSocketSource) || contains(f.function, N::kResolvedConnect);
        });
      },
      // 18
      [](const View& e) { return e.t == "RuntimeException" && e.has("bad array lengths"); },
      // 19
      [](const View& e) {
        return e.anyValue([](const std::string& v) {
          return hasAny(v, {"MissingWebViewPackageException", "No WebView installed", "Failed to load WebView provider"});
        });
      },
      // 20
      [](const View& e) {
        return e.anyValue([](const std::string& v) {
          return contains(v, N::kWebViewSettingsHost) || (contains(v, N::kWebViewPackage) && contains(v, "requireNonNull"));
        });
      },
      // 21
      [](const View& e) {
        return e.t == "RejectedExecutionException" && e.has("ThreadPoolExecutor") && hasAny(e.v, {"Shutting down", "Terminated"});
      },
      // 22
      [](const View& e) {
        if (e.t != N::kPlatformCallError) return false;
        return e.anyValue([](const std::string& v) {
          return hasAny(v, {N::kClipboardHasStrings, "ClipDescription.compareMimeTypes", "ClipDescription.hasMimeType"});
        });
      },
  };
  return table;
}

}  // namespace

std::optional<int> CrashReportFilter::ignoredBy(const Json& event) {
  const auto& list = sentry_event::exceptions(event);
  if (list.empty()) return std::nullopt;
  View view;
  for (const auto& e : list) {
    view.all.emplace_back(sentry_event::text(e, "type").value_or(""), sentry_event::text(e, "value").value_or(""));
  }
  view.t = view.all.front().first;
  view.v = view.all.front().second;
  view.lower = core::text::toLower(view.v);
  view.frames = sentry_event::frames(list.front());
  const auto& table = rows();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i](view)) return static_cast<int>(i + 1);
  }
  return std::nullopt;
}

std::optional<Json> CrashReportFilter::beforeSend(Json event, const ReleaseIdentity& identity, DiagnosticLogs* logs) {
  try {
    if (ReleaseHealth::critical(event)) return ReleaseHealth::beforeTransport(std::move(event), identity, logs);
    auto kept = SentryFailedRequestFilter::apply(std::move(event), [logs](int status, const std::optional<std::string>& url) {
      if (logs) logs->gateway(status, url);
    });
    if (!kept) return std::nullopt;
    if (ignoredBy(*kept)) return std::nullopt;
    if (!ReleaseHealth::keep(*kept, logs)) return std::nullopt;
    return ReleaseHealth::beforeTransport(std::move(*kept), identity, logs);
  } catch (...) {
    // A hook that cannot decide drops the event rather than sending it unscrubbed.
    return std::nullopt;
  }
}

}  // namespace zvk::diag
