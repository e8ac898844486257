/*
 * Adds or edits rule conditions in a bottom sheet: a type chip says what to match, and a text
 * field or country chips give the value. showConditionSheet turns an existing condition into the
 * initial state and builds a page definition around it and the caller's callbacks. Edits go
 * through reduceConditionSheet, which validates as the user types, and saveCondition checks again
 * before calling onSave; both rely on validateByType, so the line under the field and the refusal
 * to save agree. The text lives twice, in the controller the field shows and in the state.
 */
#include "screens/node/rules/condition_sheet.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/async/clock.h"
#include "core/rules/rule_type.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "runner/plugins.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/validator.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/widgets.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/page.h"

namespace zvk::screens::rules {

using namespace ui;
namespace tone = shell::tone;

namespace {

constexpr const char* kExample = "example.com";

struct TypeOption {
  const char* type;
  const char* label;
};
// The chips in display order. PORT_RANGE and PROCESS_PATH have none: initialConditionState shows
// them as PORT and PROCESS_NAME.
constexpr TypeOption kTypes[] = {
    {"DOMAIN", "域名 (精确匹配)"},   {"DOMAIN_SUFFIX", "域名后缀"},   {"DOMAIN_KEYWORD", "域名关键词"},
    {"IP_CIDR", "IP 段 (CIDR)"},     {"GEOIP", "GeoIP (地理位置)"}, {"PORT", "目标端口"},
    {"PROCESS_NAME", "分应用代理 (按进程匹配)"},
};

struct GeoChip {
  const char* code;
  const char* name;
};
// The code is saved as the condition's value exactly as written here; upper case is for display,
// so "private" reads PRIVATE on the chip but is saved in lower case.
constexpr GeoChip kGeo[] = {{"CN", "中国"},   {"US", "美国"},     {"JP", "日本"},   {"DE", "德国"},     {"KR", "韩国"},
                            {"SG", "新加坡"}, {"HK", "香港"},     {"TW", "台湾"},   {"RU", "俄罗斯"},   {"GB", "英国"},
                            {"FR", "法国"},   {"IN", "印度"},     {"BR", "巴西"},   {"AU", "澳大利亚"}, {"CA", "加拿大"},
                            {"TH", "泰国"},   {"VN", "越南"},     {"MY", "马来西亚"}, {"PH", "菲律宾"}, {"ID", "印尼"},
                            {"TR", "土耳其"}, {"private", "内网IP"}};

bool offered(const std::string& type) {
  return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const TypeOption& t) { return type == t.type; });
}

std::string hintOf(const std::string& type) {
  if (type == "DOMAIN") return std::string("如 ") + kExample + " (精确匹配该域名)";
  if (type == "DOMAIN_SUFFIX") return std::string("如 .") + kExample + " 或 " + kExample;
  if (type == "DOMAIN_KEYWORD") return "如 google (域名中包含即匹配)";
  if (type == "IP_CIDR") return "如 10.0.0.0/8 或 192.168.0.0/16";
  if (type == "APP_PACKAGE") return "如 com.tencent.mm";
  if (type == "PORT") return "如 443 或 8000:9000 (支持范围)";
  return "输入匹配值";
}

// The regex signs are tested before the slashes, since a pattern may contain a path: "^/usr/.*" is
// announced as a regex, "C:\Tools\a.exe" as a full path and "chrome.exe" as a file name.
std::string processHint(const std::string& value) {
  if (value.empty()) return "输入进程名、路径或正则，也可点击浏览选择";
  if (value.starts_with('^') || value.find(".*") != std::string::npos || value.find('[') != std::string::npos ||
      value.ends_with('$')) {
    return "将按正则匹配进程路径";
  }
  if (value.find_first_of("/\\") != std::string::npos) return "将按完整路径精确匹配";
  return "将按进程文件名匹配";
}

std::optional<int> wholeNumber(std::string_view text) {
  const auto n = core::text::parseInt(text);
  // Checked before the cast, which would otherwise wrap: 4294967739 would turn into 443 and pass
  // as a port.
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<int>(*n);
}

const core::Regex& domainPattern() {
  static const core::Regex r(
      R"(^[a-zA-Z0-9]([a-zA-Z0-9\-]*[a-zA-Z0-9])?(\.[a-zA-Z0-9]([a-zA-Z0-9\-]*[a-zA-Z0-9])?)*\.[a-zA-Z]{2,}$)");
  return r;
}
// The same labels as domainPattern without the rule for the last one, so a single label such as
// "com" is a valid suffix.
const core::Regex& suffixPattern() {
  static const core::Regex r(R"(^[a-zA-Z0-9]([a-zA-Z0-9\-]*[a-zA-Z0-9])?(\.[a-zA-Z0-9]([a-zA-Z0-9\-]*[a-zA-Z0-9])?)*$)");
  return r;
}
// Two or more segments, each beginning with a letter: "com.tencent.mm" passes, "tencent" and
// "com.1a" do not.
const core::Regex& packagePattern() {
  static const core::Regex r(R"(^[a-zA-Z][a-zA-Z0-9_]*(\.[a-zA-Z][a-zA-Z0-9_]*)+$)");
  return r;
}

using S = ConditionSheetState;
using Ctx = Context<S>;
namespace A = ConditionSheetAction;

// The live check as the value is typed: a blank value shows no error yet.
std::optional<std::string> liveError(const std::string& type, const std::string& text) {
  // Trimmed the same way as in saveCondition, so the value checked here is the one that would be
  // saved.
  const std::string v = core::text::trimUnicode(text);
  return v.empty() ? std::nullopt : validateByType(type, v);
}

// Returns the next state for the four actions sheetDef registers. The text and the chosen
// countries survive a change of type, so switching back finds them again.
S reduceConditionSheet(S s, const Action& action) {
  if (auto type = A::pickType.read(action)) {
    // The application picker takes over from the sheet.
    if (*type == "APP_PACKAGE") return s;
    s.type = *type;
    // GEOIP takes its value from the chips, so the text left in the field is not judged. For other
    // types the same text is checked at once under the new rules.
    s.error = *type == "GEOIP" ? std::nullopt : liveError(s.type, s.text);
  } else if (auto text = A::valueEdited.read(action)) {
    s.text = *text;
    s.error = liveError(s.type, s.text);
  } else if (auto code = A::toggleGeo.read(action)) {
    // A second tap removes the country; a new one goes to the end, and saving follows this order.
    auto it = std::find(s.geo.begin(), s.geo.end(), *code);
    if (it != s.geo.end()) {
      s.geo.erase(it);
    } else {
      s.geo.push_back(*code);
    }
  } else if (auto error = A::saveRefused.read(action)) {
    s.error = *error;
  }
  return s;
}

// A failed or cancelled dialog leaves the value as it was.
Task<void> browseProgram(Ctx ctx) {
  runner::FileDialogRequest request;
  request.title = "选择可执行文件";
  request.extensions = {"exe", "bat", "cmd", "com"};
  runner::FileDialogPlugin dialog;
  const runner::FileDialogResult picked = co_await dialog.openFile(std::move(request));
  // The sheet may have been closed while the dialog was open.
  if (!picked.chosen() || !ctx.mounted()) co_return;
  // The field shows the controller's text, while validation and saving read the state's, so both
  // must receive the path.
  ctx.state().value->setText(picked.path);
  ctx.dispatch(A::valueEdited(picked.path));
}

// Saving: every chosen country as a condition of its own, else the checked
// value (a port with ':' becomes a range); the sheet closes before the
// conditions are handed on.
void saveCondition(const Ctx& ctx, const std::function<void(Json)>& onSave) {
  // A copy, so the values can still be read after ctx.close().
  const S s = ctx.state();
  if (s.type == "GEOIP") {
    // The chips have no line for an error under them, so the refusal is a toast and the sheet
    // stays open.
    if (s.geo.empty()) {
      ctx.navigator()->showToast({.text = "请至少选择一个 GeoIP 值", .durationMs = 4000, .position = "bottom"});
      return;
    }
    ctx.close();
    for (const auto& code : s.geo)
      if (onSave) onSave(Json{{"id", newChildId(code)}, {"type", "GEOIP"}, {"value", code}});
    return;
  }
  // Surrounding blanks are dropped from the value that is checked, hashed into the id and saved.
  const std::string v = core::text::trimUnicode(s.text);
  if (v.empty()) return ctx.dispatch(A::saveRefused("请输入匹配值"));
  if (auto error = validateByType(s.type, v)) return ctx.dispatch(A::saveRefused(*error));
  // An edited condition keeps its id; a new one, or one that came without a usable id, gets a
  // fresh one.
  const std::string id = !s.editedId.empty() ? s.editedId : newChildId(v);
  // Decided by the value, not by the type it had before: "8000:9000" is saved as PORT_RANGE, and
  // cutting it down to "8000" makes it PORT.
  const std::string type = s.type == "PORT" && v.find(':') != std::string::npos ? "PORT_RANGE" : s.type;
  ctx.close();
  if (onSave) onSave(Json{{"id", id}, {"type", type}, {"value", v}});
}

Element typeChips(const shell::Look& look, const S& s, const Ctx& ctx) {
  Elements types;
  // A type without a chip of its own, such as APP_PACKAGE, is shown as DOMAIN_SUFFIX. This affects
  // the highlight alone; s.type keeps its value for validation and saving.
  const std::string shownType = offered(s.type) ? s.type : "DOMAIN_SUFFIX";
  for (const auto& t : kTypes) {
    types.push_back(chip(t.label, [ctx, type = std::string(t.type)] { ctx.dispatch(A::pickType(type)); },
                         {.color = tone::proxy, .selected = shownType == t.type, .idleFill = look.chipIdleFill,
                          .idleBorder = look.chipIdleBorder, .idleText = look.chipIdleText})
                        .withKey(std::string("type_") + t.type));
  }
  return wrap(std::move(types), 8, 8);
}

Elements geoChips(const shell::Look& look, const S& s, const Ctx& ctx) {
  Elements chips;
  for (const auto& g : kGeo) {
    // An owned string, because the tap callback captures it by value.
    const std::string code = g.code;
    const bool on = std::find(s.geo.begin(), s.geo.end(), code) != s.geo.end();
    chips.push_back(chip(core::text::toUpper(code) + " " + g.name, [ctx, code] { ctx.dispatch(A::toggleGeo(code)); },
                         {.color = tone::proxy, .selected = on, .idleFill = look.chipIdleFill,
                          .idleBorder = look.chipIdleBorder, .idleText = look.chipIdleText})
                        .withKey("geo_" + code));
  }
  return {wrap(std::move(chips), 8, 8)};
}

// The value field (with the program browser for PROCESS_NAME) and the line
// under it: the error, or the type's hint.
Elements valueField(const shell::Look& look, const S& s, const Ctx& ctx) {
  const std::string value = core::text::trimUnicode(s.text);
  // An error wins over the valid colour, and a blank value, which has no error while typing, gets
  // the neutral one.
  const Color border = s.error ? tone::proxy : !value.empty() ? tone::valid : look.divider;
  Elements fieldRow{expanded(
      container({.padding = Insets::symmetric(10, 0), .border = Border{border, 1}, .radius = Corners::all(shell::corner::field)},
                textField(s.value,
                          {.hint = s.type == "PROCESS_NAME" ? "chrome.exe 或完整路径" : hintOf(s.type),
                           .autofocus = !s.editing, .frame = false},
                          [ctx](const std::string& t) { ctx.dispatch(A::valueEdited(t)); })
                    .withKey("condition_value")))};
  // A program can also be picked from disk, which fills the field with its full path.
  if (s.type == "PROCESS_NAME") {
    fieldRow.push_back(button(row({icon("folder_open", 16, tone::proxy), text("浏览", {.size = 13, .color = tone::proxy})},
                                  {.gap = 4, .shrinkWrap = true}),
                              [ctx] { ctx.dispatch(A::browse()); },
                              {.variant = ButtonStyle::Variant::outlined, .border = Border{tone::proxy, 1}, .radius = 8,
                               .height = 40, .padding = Insets::symmetric(10, 0)})
                           .withKey("condition_browse"));
  }
  // An error replaces the hint on the same line. For PROCESS_NAME the hint follows the text, as
  // its form decides how it will be matched.
  const std::string under = s.error ? *s.error : s.type == "PROCESS_NAME" ? processHint(value) : hintOf(s.type);
  return {row(std::move(fieldRow), {.gap = 8}),
          text(under, {.size = 11, .color = s.error ? tone::proxy : look.mutedGrey}).withKey("condition_hint")};
}

std::string saveLabel(const S& s) {
  // Several countries become several conditions, so the button tells how many: three chips give
  // "添加 (3)". This goes before the editing label.
  if (s.type == "GEOIP" && s.geo.size() > 1) return "添加 (" + std::to_string(s.geo.size()) + ")";
  return s.editing ? "保存" : "添加";
}

Element sheetView(const S& s, const Ctx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  Elements valueInput = s.type == "GEOIP" ? geoChips(look, s, ctx) : valueField(look, s, ctx);
  const auto outline = look.outlineButton;
  return container(
      {.padding = Insets{20, 18, 20, 20}, .fill = look.dialogBackground, .radius = Corners::top(shell::corner::sheet)},
      column({text(s.editing ? "编辑匹配规则" : "添加匹配规则", {.size = 17, .weight = 600, .color = look.bodyLarge}),
              text("规则类型", {.size = 13, .color = look.mutedGrey}), typeChips(look, s, ctx),
              text("匹配值", {.size = 13, .color = look.mutedGrey}),
              column(std::move(valueInput), {.cross = Align::stretch, .gap = 6}),
              row({expanded(shell::StaticWidget::gradientCupertinoButton(
                       "取消", {.gradientStyle = outline, .onPressed = [ctx] { ctx.close(); }})),
                   expanded(shell::StaticWidget::gradientCupertinoButton(
                                saveLabel(s), {.onPressed = [ctx] { ctx.dispatch(A::save()); }})
                                .withKey("condition_save"),
                            2)},
                  {.gap = 12})},
             {.cross = Align::stretch, .gap = 12}))
      .withKey("condition_sheet");
}

// Built anew for each sheet, since it holds that sheet's initial state and callbacks.
std::shared_ptr<const PageDef<S>> sheetDef(S initial, ConditionSheetOptions options) {
  auto def = std::make_shared<PageDef<S>>();
  // Each copy of initial shares the same TextController, so the text set in initialConditionState
  // is what the field shows.
  def->initState = [initial = std::move(initial)](const Json&) { return initial; };
  // One function serves all four types. A new action that changes the state must be listed here as
  // well as handled there.
  for (const char* type : {A::pickType.name, A::valueEdited.name, A::toggleGeo.name, A::saveRefused.name})
    def->reducer.on(type, reduceConditionSheet);
  def->effect
      .then(A::pickType,
            [onApps = std::move(options.onPickApps)](const std::string& type, const Ctx& ctx) {
              // Other types are a matter for the reducer. For this one the sheet closes before the
              // caller is told to open its picker.
              if (type != "APP_PACKAGE") return;
              ctx.close();
              if (onApps) onApps();
            })
      .consume(A::save, [onSave = std::move(options.onSave)](const Ctx& ctx) { saveCondition(ctx, onSave); })
      .consume(A::browse, [](const Ctx& ctx) { ctx.spawn(browseProgram(ctx), "rule_condition_browse"); });
  def->view = [](const S& s, const Ctx& ctx, ViewService<S>&) { return sheetView(s, ctx); };
  return def;
}

}  // namespace

// Returns the message to show, or nullopt when the value is accepted. Callers trim the value and
// deal with an empty one first; a type without a branch here, such as GEOIP, is accepted.
std::optional<std::string> validateByType(std::string_view type, std::string_view value) {
  if (type == "DOMAIN") {
    if (!domainPattern().search(value)) return std::string("请输入有效域名，如 ") + kExample;
  } else if (type == "DOMAIN_SUFFIX") {
    // One leading dot is allowed, so ".example.com" is judged as "example.com"; a second dot stays
    // in rest and fails the pattern.
    std::string_view rest = value.starts_with('.') ? value.substr(1) : value;
    if (!suffixPattern().search(rest)) return std::string("请输入有效域名后缀，如 ") + kExample + " 或 ." + kExample;
  } else if (type == "DOMAIN_KEYWORD") {
    if (value.find(' ') != std::string_view::npos) return "关键词不能包含空格";
  } else if (type == "IP_CIDR") {
    if (value.find('/') == std::string_view::npos) return "IP 段格式需包含前缀长度，如 10.0.0.0/8";
    // Depends on the '/' check above, without which there might be no parts[1].
    const auto parts = core::text::split(value, '/');
    const auto prefix = wholeNumber(parts[1]);
    if (shell::Validator::ip(parts[0])) {
      if (!prefix || *prefix < 0 || *prefix > 32) return "IPv4 前缀长度须为 0-32";
      return std::nullopt;
    }
    // The configuration builder drops an address it cannot read: it must be IPv6.
    if (parts[0].find(':') == std::string::npos || !shell::Validator::ipV6(parts[0])) return "IP 地址格式不正确";
    if (!prefix || *prefix < 0 || *prefix > 128) return "IPv6 前缀长度须为 0-128";
  } else if (type == "PORT" || type == "PORT_RANGE") {
    if (value.find(':') != std::string_view::npos) {
      const auto parts = core::text::split(value, ':');
      if (parts.size() != 2) return "范围格式：起始:结束，如 8000:9000";
      const auto start = wholeNumber(parts[0]);
      const auto end = wholeNumber(parts[1]);
      if (!start || !end) return "起始和结束须为数字";
      // Each line tests one end, and together with the order check below they bound both: a start
      // under an end of at most 65535 is in range too. "70000:80000" fails here, "70000:500" on
      // the next line.
      if (*start < 1 || *end > 65535) return "端口须在 1-65535 范围内";
      if (*start >= *end) return "起始端口须小于结束端口";
    } else {
      const auto port = wholeNumber(value);
      if (!port || *port < 1 || *port > 65535) return "端口号须为 1-65535 之间的整数";
    }
  } else if (type == "APP_PACKAGE") {
    if (!packagePattern().search(value)) return "请输入有效包名，如 com.tencent.mm";
  } else if (type == "PROCESS_NAME") {
    // Counts characters, not bytes: a single Chinese character takes three bytes in UTF-8 but is
    // still too short.
    if (core::text::codePointCount(value) < 2) return "请输入进程名（如 chrome.exe）或完整路径";
  }
  return std::nullopt;
}

// Joins the wall clock in milliseconds and a hash of the text. saveCondition creates several ids
// in one loop, possibly within the same millisecond, and then the hash keeps CN and US apart.
std::string newChildId(std::string_view from) {
  // FNV-1a: stable across runs, unlike std::hash.
  std::uint64_t h = 1469598103934665603ull;
  // Unsigned char keeps bytes from 0x80 up from being sign-extended into the hash; the product
  // wraps modulo 2^64, which is well defined for unsigned numbers.
  for (unsigned char c : from) h = (h ^ c) * 1099511628211ull;
  // The mask clears the top bit, so the number also fits a signed 64-bit integer.
  return std::to_string(core::Clock::current().wallMs()) + "_" + std::to_string(h & 0x7FFFFFFFFFFFFFFFull);
}

// Without an existing condition the defaults stay, and editing remains false. Otherwise fields of
// an unexpected kind are replaced or converted, so an oddly stored condition can still be opened.
ConditionSheetState initialConditionState(const std::optional<Json>& existing) {
  S s;
  s.value = TextController::make();
  if (!existing) return s;
  const Json& c = *existing;
  s.editing = true;
  s.type = c.value("type", Json("DOMAIN_SUFFIX")).is_string() ? c.value("type", "DOMAIN_SUFFIX") : "DOMAIN_SUFFIX";
  // The sheet edits a range under PORT; saveCondition restores PORT_RANGE when the value holds a
  // ':'.
  if (s.type == "PORT_RANGE") s.type = "PORT";
  if (s.type == "PROCESS_PATH") s.type = "PROCESS_NAME";
  const Json& v = c.contains("value") ? c["value"] : Json();
  // A value stored as a number is shown as its JSON text, so 443 becomes "443"; null or a missing
  // value leaves the field empty.
  s.text = v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
  s.value->setText(s.text);
  // The stored country starts as the one selected chip.
  if (s.type == "GEOIP" && !s.text.empty()) s.geo.push_back(s.text);
  // An id that is not a string counts as none, which makes saving create a new one.
  s.editedId = c.value("id", Json("")).is_string() ? c.value("id", "") : "";
  return s;
}

void showConditionSheet(Runtime* runtime, ConditionSheetOptions options) {
  if (!runtime) return;
  // Must come before options is moved into sheetDef, as it reads existingChild.
  S initial = initialConditionState(options.existingChild);
  runtime->navigator().showBottomSheet(pageFactory<S>(sheetDef(std::move(initial), std::move(options)))(Json::object()));
}

}  // namespace zvk::screens::rules
