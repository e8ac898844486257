#include "screens/node/rules/rule_pieces.h"

#include <array>
#include <chrono>
#include <memory>
#include <utility>

#include "core/async/clock.h"
#include "core/util/text.h"
#include "ui/nav/route_navigator.h"

namespace zvk::screens::rules {

using namespace ui;

namespace {

// How long the undo bar stays, its ring running down.
constexpr int kUndoMs = 5000;

struct TypeLook {
  std::string_view type;
  std::string_view label;
  Color color;
};

constexpr std::array<TypeLook, 10> kTypes{{
    {"DOMAIN", "域", shell::tone::proxy},
    {"DOMAIN_SUFFIX", "后", shell::tone::sky},
    {"DOMAIN_KEYWORD", "关", shell::tone::pink},
    {"IP_CIDR", "IP", shell::tone::direct},
    {"GEOIP", "GEO", shell::tone::grey},
    {"APP_PACKAGE", "APP", shell::tone::leaf},
    {"PROCESS_NAME", "进程", shell::tone::indigo},
    {"RULE_SET", "集", shell::tone::violet},
    {"PORT", "端", shell::tone::cyan},
    {"PORT_RANGE", "端段", shell::tone::deepCyan},
}};

const TypeLook* lookOf(std::string_view type) {
  for (const auto& t : kTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

std::string cut(std::string_view value, std::size_t units, std::string_view tail) {
  if (core::text::utf16Length(value) <= units) return std::string(value);
  return std::string(core::text::utf16Prefix(value, units)) + std::string(tail);
}

std::string textForm(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// The one undo bar on screen ("rule_undo_overlay").
struct UndoBar {
  RouteNavigator* nav = nullptr;
  std::weak_ptr<BuilderPage> page;
  void dismiss() {
    if (auto p = page.lock(); p && nav) nav->remove(p.get());
    page.reset();
  }
};

UndoBar& undoBar() {
  static UndoBar bar;
  return bar;
}

}  // namespace

std::string ruleTypeShort(std::string_view type) {
  const TypeLook* t = lookOf(type);
  return std::string(t ? t->label : "规");
}

Color ruleTypeColor(std::string_view type) {
  const TypeLook* t = lookOf(type);
  return t ? t->color : shell::tone::grey;
}

Element ruleTypeBadge(std::string_view type) {
  const Color c = ruleTypeColor(type);
  return container({.height = 22, .minWidth = 22, .padding = Insets::symmetric(3, 0), .fill = withOpacity(c, 0.1),
                    .radius = Corners::all(shell::corner::typeBadge), .align = Align::center},
                   text(ruleTypeShort(type), {.size = 10, .weight = 600, .color = c}));
}

std::string generateRuleName(const Json& children, std::size_t maxLength) {
  if (!children.is_array() || children.empty()) return {};
  const Json& first = children[0];
  const std::string value = first.is_object() && first.contains("value") ? textForm(first["value"]) : std::string();
  std::string name = cut(value, maxLength, "...");
  if (children.size() == 1) return name;
  return name + " 等 " + std::to_string(children.size()) + " 条";
}

std::string deletedMessage(const Json& value) { return "已删除「" + cut(textForm(value), 20, "...") + "」"; }

void showUndoOverlay(Runtime* runtime, std::function<void()> onUndo, const std::string& message) {
  if (!runtime) return;
  UndoBar& bar = undoBar();
  bar.dismiss();
  const shell::Look& look = shell::UiTheme::of(runtime);
  auto page = BuilderPage::make([message, look, onUndo](const BuilderContext&) {
    auto undo = [onUndo] {
      undoBar().dismiss();
      if (onUndo) onUndo();
    };
    // The ring runs down over the bar's 5 s.
    Element action = row({progress({.value = 1, .size = 18, .stroke = 2, .color = look.brandAccent,
                                     .track = withOpacity(kWhite, 0.24), .emptiesOverMs = kUndoMs})
                              .withKey("rule_undo_ring"),
                          text("撤销", {.size = 14, .weight = 600, .color = look.brandAccent})},
                         {.gap = 6, .shrinkWrap = true});
    return container({.maxWidth = 420, .padding = Insets{16, 10, 8, 10}, .margin = Insets{16, 0, 16, 24},
                      .fill = look.undoBar,
                      .radius = Corners::all(shell::corner::panel), .shadow = look.cardShadow},
                     row({expanded(text(message, {.size = 14, .color = kWhite, .maxLines = 2, .ellipsis = true})),
                          button(std::move(action), undo, {.padding = Insets::symmetric(8, 4)})
                              .withKey("rule_undo")},
                         {.gap = 8}))
        .withKey("rule_undo_overlay");
  });
  LayerOptions layer;
  layer.barrier = kTransparent;
  layer.dismissOnTouchOutside = false;
  layer.dismissOnBack = false;
  layer.animation = "slideUp";
  layer.placement = "bottom";
  bar.nav = &runtime->navigator();
  bar.page = page;
  runtime->navigator().showOverlay(EntryKind::toast, page, layer);
  // Each call's delay takes down the bar showing when it ends, whichever it is.
  runtime->spawn([]() -> Task<void> {
    co_await core::Clock::current().sleep(std::chrono::milliseconds(kUndoMs));
    undoBar().dismiss();
  }(), "rule_undo_overlay");
}

Element chosenMark() {
  return container({.width = 18, .height = 18, .fill = shell::brand::accent, .radius = shell::corner::chosenMark,
                    .align = Align::center},
                   icon("check", 12, shell::brand::onAccent));
}

Element dragHandleFeedback(Element badge) {
  // Held 200 ms, the handle grows to 1.25 and turns the accent (the surface plays it).
  return row({icon("drag", 18, shell::tone::other), std::move(badge)}, {.gap = 4, .shrinkWrap = true})
      .dragHandle()
      .set("activeColor", colorText(shell::brand::accent));
}

}  // namespace zvk::screens::rules
