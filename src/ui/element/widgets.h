// Builders for every element kind. Options are plain structs used with
// designated initialisers: text("节点", {.size = 11, .weight = 500}).
// Only props that differ from their defaults reach the tree, so dumps stay short
// and tests compare what matters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element/controllers.h"
#include "ui/element/element.h"

namespace zvk::ui {

// 0xAARRGGBB, as the screens give their colours.
using Color = std::uint32_t;
inline constexpr Color kWhite = 0xFFFFFFFF;
inline constexpr Color kBlack = 0xFF000000;
inline constexpr Color kTransparent = 0x00000000;
// The colour with its alpha replaced by opacity (0..1).
Color withOpacity(Color color, double opacity);
// "#AARRGGBB".
std::string colorText(Color color);

struct Insets {
  double left = 0, top = 0, right = 0, bottom = 0;
  static Insets all(double v) { return {v, v, v, v}; }
  static Insets symmetric(double horizontal, double vertical) { return {horizontal, vertical, horizontal, vertical}; }
  bool empty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

struct Corners {
  double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
  static Corners all(double r) { return {r, r, r, r}; }
  static Corners top(double r) { return {r, r, 0, 0}; }
  static Corners bottom(double r) { return {0, 0, r, r}; }
  bool empty() const { return topLeft == 0 && topRight == 0 && bottomRight == 0 && bottomLeft == 0; }
};

// Two colours from top left to bottom right unless an angle is given (CSS degrees).
struct Gradient {
  Color from = 0;
  Color to = 0;
  double angle = 135;
};

struct Border {
  Color color = 0;
  double width = 1;
};

struct Shadow {
  Color color = 0x33000000;
  double blur = 8;
  double dx = 0;
  double dy = 2;
};

enum class Align { start, center, end, stretch, between, around, evenly };

// ---- layout ---------------------------------------------------------------

struct FlexOptions {
  Align main = Align::start;
  Align cross = Align::center;
  double gap = 0;
  bool shrinkWrap = false;  // take only the children's size along the main axis
};
Element column(Elements children, FlexOptions options = {});
Element row(Elements children, FlexOptions options = {});
Element wrap(Elements children, double spacing = 0, double runSpacing = 0);
// Children drawn over each other; place them with positioned().
Element stack(Elements children, Align align = Align::start);
struct Position {
  std::optional<double> left, top, right, bottom, width, height;
};
Element positioned(Position position, Element child);
Element padding(Insets insets, Element child);
Element sizedBox(std::optional<double> width, std::optional<double> height, std::optional<Element> child = {});
Element gap(double size);  // a blank of that size along the parent's main axis
Element expanded(Element child, int flex = 1);
Element center(Element child);
Element opacity(double value, Element child);
Element divider(Color color = 0x1F000000, double thickness = 1, Insets margin = {});

struct BoxOptions {
  std::optional<double> width, height, minWidth, minHeight, maxWidth, maxHeight;
  Insets padding, margin;
  std::optional<Color> fill;
  std::optional<Gradient> gradient;
  std::optional<Border> border;
  Corners radius;
  bool circle = false;
  std::optional<Shadow> shadow;
  std::optional<Align> align;  // where the child sits inside
  bool clip = false;
};
Element container(BoxOptions options, std::optional<Element> child = {});

struct ScrollOptions {
  bool horizontal = false;
  bool scrollbar = false;
  double scrollbarThickness = 6;
  Insets padding;
  std::shared_ptr<ScrollController> controller;
};
Element scroll(Element child, ScrollOptions options = {});

// ---- text -----------------------------------------------------------------

struct TextStyle {
  double size = 14;
  int weight = 400;
  std::optional<Color> color;
  std::optional<double> lineHeight;   // multiple of the size
  int maxLines = 0;                   // 0: no limit
  bool ellipsis = false;
  std::optional<double> minSize;      // shrink down to this size to fit one line
  bool fade = false;                  // fade out instead of an ellipsis
  std::string align;                  // "left", "center", "right"
  std::string family;                 // e.g. "monospace"
  std::optional<double> wordSpacing;
  bool italic = false;
  bool underline = false;
  bool selectable = false;            // the user can select and copy it
};
Element text(std::string value, TextStyle style = {});

struct Span {
  std::string text;
  std::optional<Color> color;
  std::optional<int> weight;
  std::optional<double> size;
  std::optional<Color> background;
  Json toJson() const;
};
Element richText(std::vector<Span> spans, TextStyle style = {});

// ---- images and icons -------------------------------------------------------

// Icons by name ("close", "search", "settings", "refresh", "star", ...); the
// renderer draws the names it knows and falls back to the name's first letter.
Element icon(std::string name, double size = 20, std::optional<Color> color = {});

enum class Fit { contain, cover, fill, none };
struct ImageSource {
  enum class Type { asset, url, bytes } type = Type::asset;
  std::string value;  // asset path, URL, or base64 of the bytes
  std::string mime;   // for bytes
  static ImageSource asset(std::string path) { return {Type::asset, std::move(path), {}}; }
  static ImageSource url(std::string url) { return {Type::url, std::move(url), {}}; }
  static ImageSource bytes(const std::string& raw, std::string mime = "image/png");
};
struct ImageOptions {
  std::optional<double> width, height;
  Fit fit = Fit::contain;
  Corners radius;
  std::optional<Color> tint;
  // Scales the colours (0.8: 80 %), alpha unchanged.
  std::optional<double> brightness;
  // Drawn when every source fails.
  std::optional<Element> placeholder;
};
// The sources are tried in order: a flag asset, then a URL, then a default asset.
Element image(std::vector<ImageSource> sources, ImageOptions options = {});
inline Element image(ImageSource source, ImageOptions options = {}) {
  return image(std::vector<ImageSource>{std::move(source)}, std::move(options));
}

// ---- controls ---------------------------------------------------------------

struct ButtonStyle {
  enum class Variant { plain, filled, outlined, gradient, icon } variant = Variant::plain;
  std::optional<Color> fill;
  std::optional<Gradient> gradient;
  std::optional<Border> border;
  std::optional<Color> textColor;
  double radius = 0;
  bool circle = false;
  std::optional<double> width, height, minHeight;
  Insets padding;
  bool loading = false;           // shows a spinner instead of the content; not pressable
  double loadingSize = 10;
  double disabledOpacity = 0.6;   // drawn so when there is no handler
  double pressedOpacity = 0.4;
};
// No handler: the button is drawn disabled.
Element button(Element child, std::function<void()> onTap, ButtonStyle style = {});
Element textButton(std::string label, std::function<void()> onTap, TextStyle textStyle = {},
                   ButtonStyle style = {});
Element iconButton(std::string iconName, std::function<void()> onTap, double size = 20,
                   std::optional<Color> color = {}, std::string tooltip = {});

struct TextFieldOptions {
  std::string hint;
  bool obscure = false;
  bool digitsOnly = false;
  int maxLength = 0;            // 0: no limit, counted in characters
  bool multiline = false;
  bool clearButton = false;     // a cross shown while there is text
  bool autofocus = false;
  bool filled = false;
  bool frame = true;
  TextStyle style;
  std::optional<Color> fill;
  Corners radius;
  std::optional<double> height;
  // Colours the text one line at a time (the rule editor): the field sends
  // the spans as one list per line, so a keystroke sends the page only the
  // lines it changed; the renderer draws them under the input. A line's spans
  // join to the line (no "\n"); only their colour and weight are drawn, so
  // the coloured text stays over the typed one.
  std::function<std::vector<Span>(std::string_view line)> lineHighlighter;
  // What the highlighter reads beside the line (a light or dark look): a line
  // is coloured again only when its text or this changes.
  std::string highlightTheme;
  // Called when the field takes (true) or loses (false) the keyboard focus.
  std::function<void(bool)> onFocusChanged;
};
// The field's text lives in the controller; every change updates it (with the
// caret and any input method's composing range) before onChanged runs. While
// the field has the focus the page keeps its own text: a tree's text replaces
// it only once the tree has seen every edit the page sent, so no keystroke is
// lost however late the tree comes.
Element textField(std::shared_ptr<TextController> controller, TextFieldOptions options = {},
                  std::function<void(const std::string&)> onChanged = {},
                  std::function<void(const std::string&)> onSubmitted = {});

Element switchControl(bool value, std::function<void(bool)> onChanged, std::optional<Color> activeColor = {});
Element checkbox(bool value, std::function<void(bool)> onChanged, std::optional<Color> activeColor = {});

struct ChipOptions {
  Color color = 0xFFF69D21;
  bool selected = false;
  // An unselected chip: the light outline look unless given (a dark screen passes its own).
  std::optional<Color> idleFill, idleBorder, idleText;
  std::optional<Element> prefix;
  double radius = 20;
  double borderWidth = 1.2;
};
Element chip(std::string label, std::function<void()> onTap, ChipOptions options = {});

// ---- lists and pages --------------------------------------------------------

struct ListOptions {
  bool scrollbar = false;
  double scrollbarThickness = 6;
  bool horizontal = false;
  bool shrinkWrap = false;      // no scrolling of its own (inside a scrolling page)
  Insets padding;
  std::shared_ptr<ScrollController> controller;
  // Every row's height (width when horizontal). With a controller, only the
  // rows in and near the viewport are built and sent; the page asks for the
  // next window as it scrolls, and scrollToIndex works on rows not yet built.
  double itemExtent = 0;
  // Rows of different heights: each row's height by index, as near as the
  // screen can tell (estimatedLines serves rows of text). With a controller the
  // list is windowed as with itemExtent; the page draws each row at the height
  // it takes and keeps the row at the top of the view in place as the window moves.
  std::function<double(std::size_t)> extentOf;
};
// Rows are built by the builder, one per index; give each row a key so that
// rows keep their identity when the list changes (and as they leave and come
// back into the window).
Element lazyList(std::size_t count, const std::function<Element(std::size_t)>& builder, ListOptions options = {});

// The rows [first, last) a windowed list builds for its controller's offset and viewport.
struct ListWindow {
  std::size_t first = 0;
  std::size_t last = 0;
};
ListWindow listWindow(const ScrollController& controller, std::size_t count, double extent, bool atEnd = false);
// The same for rows of different heights: tops[i] is row i's top, tops.back() the list's height.
ListWindow listWindow(const ScrollController& controller, const std::vector<double>& tops);

// The lines a text takes at a font size on a width, told from its characters
// alone (a wide character is a font size across, others about half; a line
// break starts a line), at most maxLines when given: the estimate a list of
// rows of different heights needs before the page has drawn them.
int estimatedLines(std::string_view text, double fontSize, double width, int maxLines = 0);
Element list(Elements rows, ListOptions options = {});

// The header texts of the pull states, and the time text shown under them.
struct RefreshHeader {
  std::string pull = "下拉刷新";
  std::string release = "释放刷新";
  std::string refreshing = "正在刷新...";
  std::string completed = "刷新完成";
  std::string failed = "刷新失败";
  std::string subtitle;
};
// Wraps a list: a pull at its top begins the controller and runs onRefresh.
Element pullToRefresh(std::shared_ptr<RefreshController> controller, std::function<void()> onRefresh, Element child,
                      RefreshHeader header = {});

Element pageView(std::shared_ptr<PageController> controller, Elements pages, std::function<void(int)> onPageChanged);

// A bar with items spread evenly and, when given, a round button docked in a notch in its middle.
struct BottomBarOptions {
  std::optional<Color> fill;
  double elevation = 0;
  double height = 64;
  double notchMargin = 4;
  double dockedSize = 90;
};
Element bottomBar(Elements items, std::optional<Element> docked = {}, BottomBarOptions options = {});

struct MarqueeOptions {
  double velocity = 40;       // pixels per second
  int pauseMs = 1000;         // pause after each round
  double gap = 40;            // blank between rounds
};
Element marquee(std::string value, TextStyle style = {}, MarqueeOptions options = {});

struct ProgressOptions {
  bool ring = true;
  std::optional<double> value;  // 0..1; none: indeterminate
  double size = 22;             // ring diameter, or bar height
  double stroke = 2.5;
  std::optional<Color> color;
  std::optional<Color> track;
  // A ring with a value runs down from it to empty over this long from its
  // first drawing (0: it stays); the surface plays it, the tree keeps the value.
  int emptiesOverMs = 0;
};
Element progress(ProgressOptions options = {});

// A count or a dot over the child's upper right corner; count 0 without dot hides it.
Element badge(Element child, int count, bool dot = false, Color color = 0xFFE50914);

// A QR code of the text, as a module matrix the renderer draws; empty when the text cannot be encoded.
Element qrCode(const std::string& value, double size = 160, Color dark = kBlack, Color light = kWhite);

// Read-only code with coloured spans, one vector per line.
struct CodeOptions {
  double fontSize = 12;
  double lineHeight = 1.5;
  bool lineNumbers = false;
};
Element codeView(const std::vector<std::vector<Span>>& lines, CodeOptions options = {});

// Many lines of monospace text, each in its own colour (the core log); follows
// the tail unless the user scrolled up.
struct CanvasLine {
  std::string text;
  std::optional<Color> color;
  // Coloured runs that join to the text, drawn in place of the one colour (the
  // configuration preview); only their colour and weight are drawn.
  std::vector<Span> spans;
};
// The canvas follows while the view is within this many pixels of the end.
inline constexpr double kLineCanvasFollowMargin = 30;
struct LineCanvasOptions {
  double fontSize = 12;
  double lineHeight = 1.4;
  bool followTail = true;   // while the view is within 30 px of the end
  std::optional<Color> background;
  // For lines without a colour of their own; none: the page's text colour.
  std::optional<Color> textColor;
  // With a controller only the lines in and near the view are built and sent.
  std::shared_ptr<ScrollController> controller;
  // With a controller: how many lines were ever dropped before the first one,
  // so a view scrolled up stays on its lines while old ones go.
  std::optional<std::uint64_t> firstLine;
  // Lines are laid on this width (0: the view's) and scroll sideways when wider.
  double contentWidth = 0;
  // A long press on a line, with the line's index.
  std::function<void(std::size_t)> onLongPressLine;
};
Element lineCanvas(const std::vector<CanvasLine>& lines, LineCanvasOptions options = {});
// Lines built on demand, one per index (a log of 100,000 lines builds a screenful).
Element lineCanvas(std::size_t count, const std::function<CanvasLine(std::size_t)>& line, LineCanvasOptions options);

// A row of tabs with an indicator under the selected one; scrollable when the
// tabs do not fit. onChanged gets the index of a tapped tab.
struct TabBarOptions {
  Color color = 0xFFF69D21;                // indicator and selected label
  std::optional<Color> labelColor;         // the other labels
  bool scrollable = false;
  double size = 14;
};
Element tabBar(const std::vector<std::string>& tabs, int selected, std::function<void(int)> onChanged,
               TabBarOptions options = {});

// A header that opens and closes its body on a tap (anywhere on the header).
struct ExpansionOptions {
  int durationMs = 300;
  std::optional<Color> fill;
  Corners radius;
};
Element expansionPanel(Element header, Element body, bool expanded, std::function<void()> onToggle,
                       ExpansionOptions options = {});

// Plays a timed animation on the child when it is first shown, and again each
// time `run` changes: "fadeIn", "expand" (grows from no height), "slideUp".
struct AnimationOptions {
  std::string type = "fadeIn";
  int durationMs = 300;
  int delayMs = 0;
  std::string curve = "ease-out";
  int run = 0;
};
Element animated(Element child, AnimationOptions options = {});

// Rows (each with a key) that the user reorders by dragging; with handleOnly a
// drag starts only at a child marked dragHandle(). onReorder gets the old index
// and the index where the row ends.
Element reorderable(Elements rows, std::function<void(int from, int to)> onReorder, bool handleOnly = true);

}  // namespace zvk::ui
