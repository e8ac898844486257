// The navigation stack of one window. Pages, dialogs, bottom and top sheets,
// popup menus and toasts are all entries of the same stack, so whether anything
// lies above a page has one answer. Routes are named paths with query
// parameters; pushing returns a result that completes when the entry is popped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "ui/element/element.h"
#include "ui/element/widgets.h"
#include "ui/nav/builder_page.h"
#include "ui/nav/route_result.h"
#include "ui/page/mounted_page.h"

namespace zvk::ui {

class Runtime;

enum class EntryKind { page, dialog, bottomSheet, topSheet, menu, toast };
std::string_view entryKindName(EntryKind kind);

struct LayerOptions {
  Color barrier = 0x8A000000;       // black at 54 %
  bool dismissOnTouchOutside = true;
  bool dismissOnBack = true;
  std::string animation;            // "slideUp", "slideDown", "fade", "none"; empty: by kind
  int animationMs = 300;
  // A layer other than a page or a toast that is dismissed (a tap outside, a
  // back press) leaves in this long (0: at once): its last look plays its
  // coming in backwards while the clock runs, and takes no input. Its result
  // completes, and its page goes, at once. Unset: a dialog fades out over its
  // coming in's time, the others go at once.
  std::optional<int> leaveMs;
  std::optional<double> maxHeightFraction;  // sheets: at most this share of the window height
  // Menus: the element key the menu opens next to, and where ("above", "below").
  std::string anchorKey;
  std::string placement = "below";
};

struct ToastOptions {
  std::string text;
  int durationMs = 2000;
  std::string position = "center";  // "top", "center", "bottom"
  // A toast may hold one button (an undo); pressing it closes the toast.
  std::string buttonText;
  std::function<void()> onButton;
};

struct MenuItem {
  std::string value;
  std::string label;
  std::string icon;
  std::optional<Color> color;
  bool checked = false;
};

// "/a/b?x=1&x=2&y=%E4%B8%AD" -> path "/a/b" and {"x": ["1","2"], "y": ["中"]}.
struct RoutePath {
  std::string path;
  Json query = Json::object();
  static RoutePath parse(const std::string& text);
  // The first value of a parameter, or def.
  std::string param(const std::string& name, const std::string& def = {}) const;
};
std::string percentDecode(const std::string& text);

class RouteNavigator {
 public:
  using PageFactory = std::function<PagePtr(const Json& query)>;

  explicit RouteNavigator(Runtime& runtime) : runtime_(runtime) {}
  RouteNavigator(const RouteNavigator&) = delete;
  RouteNavigator& operator=(const RouteNavigator&) = delete;

  // ---- route table ----
  void define(const std::string& path, PageFactory factory);
  void setNotFound(PageFactory factory) { notFound_ = std::move(factory); }
  bool has(const std::string& path) const { return routes_.count(path) > 0; }
  // Builds the page of a path without pushing it (tab pages built in place); the
  // not-found page for an unknown path.
  PagePtr buildPage(const std::string& pathWithQuery) const;

  // ---- pages ----
  // Pushes the named route; the result completes when it is popped.
  RouteResult jump(const std::string& pathWithQuery);
  RouteResult push(PagePtr page, std::string name = {});
  // Replaces the top page by the named route; the replaced page's result completes with result.
  RouteResult replace(const std::string& pathWithQuery, std::optional<Json> result = std::nullopt);
  // Pops the top entry (toasts aside) with the result; false when only the root page is left.
  bool pop(std::optional<Json> result = std::nullopt);
  // A back press: refused by a dialog that may not be dismissed by back, or by a
  // page whose pop guard says no (the page then gets lifecycle::willPop).
  bool maybePop();
  // Removes a given entry wherever it is in the stack, at once.
  bool remove(const MountedPage* page, std::optional<Json> result = std::nullopt);
  // Removes it as a tap outside or a back press does: with its leaving motion
  // (LayerOptions::leaveMs), the result none.
  bool dismiss(const MountedPage* page);
  // Pops until the route of that path is on top; false when it is not on the stack.
  bool popUntil(const std::string& path);

  // ---- overlays ----
  RouteResult showDialog(PagePtr content, LayerOptions options = {});
  RouteResult showDialog(BuilderPage::Builder builder, LayerOptions options = {});
  RouteResult showBottomSheet(BuilderPage::Builder builder, LayerOptions options = {});
  // A sheet that is a page of its own (state, effect, reducer, view); it closes
  // itself with Context::close(result).
  RouteResult showBottomSheet(PagePtr content, LayerOptions options = {});
  RouteResult showTopSheet(BuilderPage::Builder builder, LayerOptions options = {});
  RouteResult showOverlay(EntryKind kind, PagePtr content, LayerOptions options);
  // Completes with the chosen item's value, or nullopt when the menu was dismissed.
  RouteResult showMenu(std::vector<MenuItem> items, LayerOptions options = {});
  // Shows a toast that goes after its duration on the clock; the result
  // completes with true when its button was pressed, else false.
  RouteResult showToast(ToastOptions options);

  // ---- queries ----
  std::size_t depth() const;  // entries other than toasts
  std::size_t toastCount() const;
  // True when nothing but toasts lies above the page (or above the page that embeds it).
  bool isTop(const MountedPage* page) const;
  const MountedPage* top() const;
  // Path of the top page entry (dialogs and sheets have none).
  std::string topPath() const;
  std::vector<std::string> paths() const;
  std::vector<EntryKind> kinds() const;

  // Builds the screen: one layer per entry other than toasts, bottom first,
  // then one layer per toast placement over them all.
  Element build();
  // Takes every entry down (the window closes).
  void clear();

 private:
  struct Entry {
    std::uint64_t id = 0;
    EntryKind kind = EntryKind::page;
    std::string path;
    PagePtr page;
    LayerOptions options;
    std::shared_ptr<ResultSlot> result;
  };

  // A layer on its way out: its last look, drawn over the rest until its motion ends.
  struct Leaving {
    std::uint64_t id = 0;
    Element layer;
  };

  RouteResult pushEntry(Entry entry);
  void startLeaving(const Entry& e);
  // The layer element of an entry, without its content.
  static Element layerOf(const Entry& e);
  // leave: the layer plays its leaving motion, when it has one.
  void takeDown(std::vector<Entry>::iterator it, std::optional<Json> result, bool leave = false);
  std::vector<Entry>::iterator topIt();
  PagePtr instantiate(const RoutePath& route) const;

  Runtime& runtime_;
  std::map<std::string, PageFactory> routes_;
  PageFactory notFound_;
  std::vector<Entry> entries_;
  std::vector<Leaving> leaving_;
  // Lives as long as the navigator: a leaving layer's timer outliving it does nothing.
  std::shared_ptr<char> life_ = std::make_shared<char>();
  std::uint64_t nextId_ = 1;
};

}  // namespace zvk::ui
