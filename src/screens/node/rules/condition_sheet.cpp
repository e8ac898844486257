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
#include "ui/nav/builder_page.h"
#include "ui/nav/route_navigator.h"

namespace zvk::screens::rules {

using namespace ui;
namespace tone = shell::tone;

namespace {

constexpr const char* kExample = "example.com";

struct TypeOption {
  const char* type;
  const char* label;
};
constexpr TypeOption kTypes[] = {
    {"DOMAIN", "域名 (精确匹配)"},   {"DOMAIN_SUFFIX", "域名后缀"},   {"DOMAIN_KEYWORD", "域名关键词"},
    {"IP_CIDR", "IP 段 (CIDR)"},     {"GEOIP", "GeoIP (地理位置)"}, {"PORT", "目标端口"},
    {"PROCESS_NAME", "分应用代理 (按进程匹配)"},
};

struct GeoChip {
  const char* code;
  const char* name;
};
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
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<int>(*n);
}

const core::Regex& domainPattern() {
  static const core::Regex r(
      R"(^[a-zA-Z0-9]([a-zA-Z0-9\-]*[a-zA-Z0-9])?(\.[a-zA-Z0-9]([a-zA-Z0-9\-]*[a-zA-Z0-9])?)*\.[a-zA-Z]{2,}$)");
  return r;
}
const core::Regex& suffixPattern() {
  static const core::Regex r(R"(^[a-zA-Z0-9]([a-zA-Z0-9\-]*[a-zA-Z0-9])?(\.[a-zA-Z0-9]([a-zA-Z0-9\-]*[a-zA-Z0-9])?)*$)");
  return r;
}
const core::Regex& packagePattern() {
  static const core::Regex r(R"(^[a-zA-Z][a-zA-Z0-9_]*(\.[a-zA-Z][a-zA-Z0-9_]*)+$)");
  return r;
}

// The sheet's working state, shared by its builder and handlers.
struct SheetState {
  std::string type = "DOMAIN_SUFFIX";
  std::shared_ptr<TextController> value = TextController::make();
  std::vector<std::string> geo;
  std::optional<std::string> error;
  bool editing = false;
  std::string editedId;
};

void liveCheck(SheetState& s) {
  const std::string v = core::text::trimUnicode(s.value->text());
  s.error = v.empty() ? std::nullopt : validateByType(s.type, v);
}

// A failed or cancelled dialog leaves the value as it was.
Task<void> browseProgram(std::shared_ptr<SheetState> s, BuilderContext ctx) {
  runner::FileDialogRequest request;
  request.title = "选择可执行文件";
  request.extensions = {"exe", "bat", "cmd", "com"};
  runner::FileDialogPlugin dialog;
  const runner::FileDialogResult picked = co_await dialog.openFile(std::move(request));
  if (!picked.chosen() || !ctx.mounted()) co_return;
  s->value->setText(picked.path);
  liveCheck(*s);
  ctx.rebuild();
}

}  // namespace

std::optional<std::string> validateByType(std::string_view type, std::string_view value) {
  if (type == "DOMAIN") {
    if (!domainPattern().search(value)) return std::string("请输入有效域名，如 ") + kExample;
  } else if (type == "DOMAIN_SUFFIX") {
    std::string_view rest = value.starts_with('.') ? value.substr(1) : value;
    if (!suffixPattern().search(rest)) return std::string("请输入有效域名后缀，如 ") + kExample + " 或 ." + kExample;
  } else if (type == "DOMAIN_KEYWORD") {
    if (value.find(' ') != std::string_view::npos) return "关键词不能包含空格";
  } else if (type == "IP_CIDR") {
    if (value.find('/') == std::string_view::npos) return "IP 段格式需包含前缀长度，如 10.0.0.0/8";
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
      if (*start < 1 || *end > 65535) return "端口须在 1-65535 范围内";
      if (*start >= *end) return "起始端口须小于结束端口";
    } else {
      const auto port = wholeNumber(value);
      if (!port || *port < 1 || *port > 65535) return "端口号须为 1-65535 之间的整数";
    }
  } else if (type == "APP_PACKAGE") {
    if (!packagePattern().search(value)) return "请输入有效包名，如 com.tencent.mm";
  } else if (type == "PROCESS_NAME") {
    if (core::text::codePointCount(value) < 2) return "请输入进程名（如 chrome.exe）或完整路径";
  }
  return std::nullopt;
}

std::string newChildId(std::string_view from) {
  // FNV-1a: stable across runs, unlike std::hash.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : from) h = (h ^ c) * 1099511628211ull;
  return std::to_string(core::Clock::current().wallMs()) + "_" + std::to_string(h & 0x7FFFFFFFFFFFFFFFull);
}

void showConditionSheet(Runtime* runtime, ConditionSheetOptions options) {
  if (!runtime) return;
  auto s = std::make_shared<SheetState>();
  if (options.existingChild) {
    const Json& c = *options.existingChild;
    s->editing = true;
    s->type = c.value("type", Json("DOMAIN_SUFFIX")).is_string() ? c.value("type", "DOMAIN_SUFFIX") : "DOMAIN_SUFFIX";
    if (s->type == "PORT_RANGE") s->type = "PORT";
    if (s->type == "PROCESS_PATH") s->type = "PROCESS_NAME";
    const Json& v = c.contains("value") ? c["value"] : Json();
    const std::string value = v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
    s->value->setText(value);
    if (s->type == "GEOIP" && !value.empty()) s->geo.push_back(value);
    s->editedId = c.value("id", Json("")).is_string() ? c.value("id", "") : "";
  }
  const bool dark = shell::UiTheme::isDark(runtime);
  auto onSave = std::move(options.onSave);
  auto onApps = std::move(options.onPickApps);
  auto builder = [s, dark, onSave, onApps, runtime](const BuilderContext& ctx) -> Element {
    const shell::Look& look = shell::UiTheme::forDark(dark);
    const std::string value = core::text::trimUnicode(s->value->text());
    Elements types;
    const std::string shownType = offered(s->type) ? s->type : "DOMAIN_SUFFIX";
    for (const auto& t : kTypes) {
      types.push_back(chip(t.label,
                           [s, ctx, onApps, type = std::string(t.type)] {
                             if (type == "APP_PACKAGE") {
                               ctx.close();
                               if (onApps) onApps();
                               return;
                             }
                             s->type = type;
                             s->error.reset();
                             if (type != "GEOIP") liveCheck(*s);
                             ctx.rebuild();
                           },
                           {.color = tone::proxy, .selected = shownType == t.type, .idleFill = look.chipIdleFill,
                            .idleBorder = look.chipIdleBorder, .idleText = look.chipIdleText})
                          .withKey(std::string("type_") + t.type));
    }
    Elements valueInput;
    if (s->type == "GEOIP") {
      Elements chips;
      for (const auto& g : kGeo) {
        const std::string code = g.code;
        const bool on = std::find(s->geo.begin(), s->geo.end(), code) != s->geo.end();
        chips.push_back(chip(core::text::toUpper(code) + " " + g.name,
                             [s, ctx, code] {
                               auto it = std::find(s->geo.begin(), s->geo.end(), code);
                               if (it != s->geo.end()) {
                                 s->geo.erase(it);
                               } else {
                                 s->geo.push_back(code);
                               }
                               ctx.rebuild();
                             },
                             {.color = tone::proxy, .selected = on, .idleFill = look.chipIdleFill,
                              .idleBorder = look.chipIdleBorder, .idleText = look.chipIdleText})
                            .withKey("geo_" + code));
      }
      valueInput.push_back(wrap(std::move(chips), 8, 8));
    } else {
      const Color border = s->error ? tone::proxy : !value.empty() ? tone::valid : look.divider;
      auto onChanged = [s, ctx](const std::string&) {
        const auto before = s->error;
        liveCheck(*s);
        if (before != s->error) ctx.rebuild();
      };
      Elements fieldRow{expanded(
          container({.padding = Insets::symmetric(10, 0), .border = Border{border, 1}, .radius = Corners::all(shell::corner::field)},
                    textField(s->value,
                              {.hint = s->type == "PROCESS_NAME" ? "chrome.exe 或完整路径" : hintOf(s->type),
                               .autofocus = !s->editing, .frame = false},
                              onChanged)
                        .withKey("condition_value")))};
      if (s->type == "PROCESS_NAME") {
        fieldRow.push_back(button(row({icon("folder_open", 16, tone::proxy), text("浏览", {.size = 13, .color = tone::proxy})},
                                      {.gap = 4, .shrinkWrap = true}),
                                  [s, ctx, runtime] { runtime->spawn(browseProgram(s, ctx), "rule_condition_browse"); },
                                  {.variant = ButtonStyle::Variant::outlined, .border = Border{tone::proxy, 1}, .radius = 8,
                                   .height = 40, .padding = Insets::symmetric(10, 0)})
                               .withKey("condition_browse"));
      }
      valueInput.push_back(row(std::move(fieldRow), {.gap = 8}));
      const std::string under = s->error ? *s->error : s->type == "PROCESS_NAME" ? processHint(value) : hintOf(s->type);
      valueInput.push_back(text(under, {.size = 11, .color = s->error ? tone::proxy : look.mutedGrey})
                               .withKey("condition_hint"));
    }
    std::string saveLabel = s->editing ? "保存" : "添加";
    if (s->type == "GEOIP" && s->geo.size() > 1) saveLabel = "添加 (" + std::to_string(s->geo.size()) + ")";
    auto save = [s, ctx, onSave, runtime] {
      if (s->type == "GEOIP") {
        if (s->geo.empty()) {
          runtime->navigator().showToast({.text = "请至少选择一个 GeoIP 值", .durationMs = 4000, .position = "bottom"});
          return;
        }
        const auto codes = s->geo;
        ctx.close();
        for (const auto& code : codes) {
          if (onSave) onSave(Json{{"id", newChildId(code)}, {"type", "GEOIP"}, {"value", code}});
        }
        return;
      }
      const std::string v = core::text::trimUnicode(s->value->text());
      if (v.empty()) {
        s->error = "请输入匹配值";
        ctx.rebuild();
        return;
      }
      if ((s->error = validateByType(s->type, v))) {
        ctx.rebuild();
        return;
      }
      const std::string id = !s->editedId.empty() ? s->editedId : newChildId(v);
      const std::string type = s->type == "PORT" && v.find(':') != std::string::npos ? "PORT_RANGE" : s->type;
      ctx.close();
      if (onSave) onSave(Json{{"id", id}, {"type", type}, {"value", v}});
    };
    const auto outline = look.outlineButton;
    return container(
        {.padding = Insets{20, 18, 20, 20}, .fill = look.dialogBackground, .radius = Corners::top(shell::corner::sheet)},
        column({text(s->editing ? "编辑匹配规则" : "添加匹配规则", {.size = 17, .weight = 600, .color = look.bodyLarge}),
                text("规则类型", {.size = 13, .color = look.mutedGrey}), wrap(std::move(types), 8, 8),
                text("匹配值", {.size = 13, .color = look.mutedGrey}), column(std::move(valueInput), {.cross = Align::stretch, .gap = 6}),
                row({expanded(shell::StaticWidget::gradientCupertinoButton(
                                  "取消", {.gradientStyle = outline, .onPressed = [ctx] { ctx.close(); }})),
                     expanded(shell::StaticWidget::gradientCupertinoButton(saveLabel, {.onPressed = save})
                                  .withKey("condition_save"),
                              2)},
                    {.gap = 12})},
               {.cross = Align::stretch, .gap = 12}))
        .withKey("condition_sheet");
  };
  runtime->navigator().showBottomSheet(builder, {});
}

}  // namespace zvk::screens::rules
