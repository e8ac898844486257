// The before-send hook of error events: critical events go straight to the
// repeat guard and release scrubbing; the rest pass the failed-request filter,
// the ignore list and 5 % sampling first.
#pragma once

#include <optional>

#include "core/util/json.h"
#include "diag/crash/release_identity.h"

namespace zvk::diag {

class DiagnosticLogs;

// The error types and sources the ignore list names by their role, as this
// client's capture reports them.
struct IgnoreNames {
  static constexpr char kFormatError[] = "parse_error";
  static constexpr char kIoError[] = "filesystem_error";
  static constexpr char kRangeError[] = "out_of_range";
  static constexpr char kHttpProtocolError[] = "HttpError";
  static constexpr char kPlatformCallError[] = "ChannelError";
  static constexpr char kNullCheckError[] = "bad_optional_access";
  static constexpr char kNotNullableError[] = "bad_variant_access";
  static constexpr char kBridgeUncaught[] = "JniUncaughtException";
  static constexpr char kEditableTextSource[] = "text_field";
  static constexpr char kToolbarToggle[] = "toggleToolbar";
  static constexpr char kNoticeDialogSource[] = "notice_dialog";
  static constexpr char kTextPainterSource[] = "text_painter";
  static constexpr char kOffsetLookup[] = "getPositionForOffset";
  static constexpr char kParagraphSource[] = "paragraph";
  static constexpr char kParagraphHitTest[] = "hitTestChildren";
  static constexpr char kImageLoadingSource[] = "image_codec";
  static constexpr char kPaintingSource[] = "image_painter";
  static constexpr char kSocketSource[] = "socket";
  static constexpr char kResolvedConnect[] = "tryConnectToResolvedAddresses";
  static constexpr char kClipboardHasStrings[] = "clipboardHasStrings";
  static constexpr char kWebViewSettingsHost[] = "WebSettingsHostApiImpl";
  static constexpr char kWebViewPackage[] = "io.flutter.plugins.webviewflutter";
};

class CrashReportFilter {
 public:
  // The row of the ignore list that drops the event (1-based), or nothing.
  static std::optional<int> ignoredBy(const Json& event);
  static std::optional<Json> beforeSend(Json event, const ReleaseIdentity& identity, DiagnosticLogs* logs);
};

}  // namespace zvk::diag
