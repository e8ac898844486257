/*
 * Builds the elements of the user interface: a builder packs its options into a JSON property
 * object, mostly leaving out values equal to a default, and withProps joins it with the children.
 * Interactive builders then attach handlers that check the JSON sent by the page, update a shared
 * controller and call the caller's callback. Controllers are held by shared pointer in those
 * handlers, so state such as text, scroll offset or current page passes from an event to the next
 * build. Long lists use this loop to build a window of rows: the scroll handler stores offset and
 * viewport, and listWindow turns them into row indexes.
 */
#include "ui/element/widgets.h"

#include <openssl/evp.h>
#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/util/text.h"

namespace zvk::ui {

namespace {

// The switch has no default case, so a compiler that warns about unhandled enumerators points here
// when Align grows. A value outside the enum gives "start".
const char* alignName(Align a) {
  switch (a) {
    case Align::start: return "start";
    case Align::center: return "center";
    case Align::end: return "end";
    case Align::stretch: return "stretch";
    case Align::between: return "between";
    case Align::around: return "around";
    case Align::evenly: return "evenly";
  }
  return "start";
}

// These arrays are positional, so their order is part of the format: left, top, right, bottom
// here, and clockwise from the top left for the corners below.
Json insetsJson(const Insets& i) { return Json::array({i.left, i.top, i.right, i.bottom}); }
Json cornersJson(const Corners& c) { return Json::array({c.topLeft, c.topRight, c.bottomRight, c.bottomLeft}); }
Json gradientJson(const Gradient& g) { return Json{{"from", colorText(g.from)}, {"to", colorText(g.to)}, {"angle", g.angle}}; }
Json borderJson(const Border& b) { return Json{{"color", colorText(b.color)}, {"width", b.width}}; }
Json shadowJson(const Shadow& s) {
  return Json{{"color", colorText(s.color)}, {"blur", s.blur}, {"dx", s.dx}, {"dy", s.dy}};
}

// An empty optional leaves the key out, while a set one is written even when it holds 0, so unset
// and zero stay different for the reader.
template <class T>
void opt(Json& p, const char* name, const std::optional<T>& v) {
  if (v) p[name] = *v;
}
void optColor(Json& p, const char* name, const std::optional<Color>& c) {
  if (c) p[name] = colorText(*c);
}

// Gives the base object to which text, richText, textField and marquee add their own keys. A style
// of size 14 and weight 400 with nothing else set gives an empty object, so whoever reads it has
// to take a missing size as 14 and a missing weight as 400.
Json textStyleJson(const TextStyle& s) {
  Json p = Json::object();
  if (s.size != 14) p["size"] = s.size;
  if (s.weight != 400) p["weight"] = s.weight;
  optColor(p, "color", s.color);
  opt(p, "lineHeight", s.lineHeight);
  if (s.maxLines > 0) p["maxLines"] = s.maxLines;
  if (s.ellipsis) p["ellipsis"] = true;
  opt(p, "minSize", s.minSize);
  if (s.fade) p["fade"] = true;
  if (!s.align.empty()) p["align"] = s.align;
  if (!s.family.empty()) p["family"] = s.family;
  opt(p, "wordSpacing", s.wordSpacing);
  if (s.italic) p["italic"] = true;
  if (s.underline) p["underline"] = true;
  if (s.selectable) p["selectable"] = true;
  return p;
}

// The property object is assigned whole, so keys that depend on a later decision, such as
// "disabled" on a button, are added through props() on the element returned.
Element withProps(Kind kind, Json props, Elements children = {}) {
  Element e(kind);
  e.props() = std::move(props);
  e.children() = std::move(children);
  return e;
}

Element flex(Kind kind, Elements children, const FlexOptions& o) {
  Json p = Json::object();
  // The two axes leave out different values: start on the main axis, center on the cross axis. A
  // cross alignment of start is therefore written out.
  if (o.main != Align::start) p["main"] = alignName(o.main);
  if (o.cross != Align::center) p["cross"] = alignName(o.cross);
  if (o.gap != 0) p["gap"] = o.gap;
  if (o.shrinkWrap) p["shrinkWrap"] = true;
  return withProps(kind, std::move(p), std::move(children));
}

// Counts UTF-8 characters, not bytes, so that a length limit means what users see.
std::size_t utf8Length(const std::string& s) {
  // Continuation bytes have the bit pattern 10xxxxxx, so counting the other bytes counts
  // characters: "é" is C3 A9 and counts as 1. The mask keeps two low-order bits, so the result is
  // the same whether char is signed or not.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string utf8Prefix(const std::string& s, std::size_t chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      // The cut falls on the first byte of the character after the limit, so a multi-byte
      // character is not split. For "aéb" and 2 characters, the lead byte at index 3 stops the
      // loop and the three bytes of "aé" are returned.
      if (count == chars) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

// A number field of an event value, or def when absent or not a number.
template <class T>
T numberOr(const Json& v, const char* name, T def) {
  if (!v.is_object()) return def;
  auto it = v.find(name);
  if (it == v.end() || !it->is_number()) return def;
  const double d = it->get<double>();
  if constexpr (std::is_unsigned_v<T>) {
    // Converting a negative double to an unsigned type is undefined, so such a value gives def.
    // The test is written as a negation so that NaN fails it too.
    if (!(d >= 0)) return def;
  }
  return static_cast<T>(d);
}

// [start, end] in characters; def when absent or malformed.
TextRange rangeOr(const Json& v, const char* name, TextRange def) {
  if (!v.is_object()) return def;
  auto it = v.find(name);
  // The order of the tests matters: the array and its size are checked before its items are read,
  // and the signs are checked as signed numbers, because reading -1 as size_t would give a huge
  // position.
  if (it == v.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number_integer() ||
      !(*it)[1].is_number_integer() || (*it)[0].get<std::int64_t>() < 0 || (*it)[1].get<std::int64_t>() < 0) {
    return def;
  }
  auto a = (*it)[0].get<std::size_t>();
  auto b = (*it)[1].get<std::size_t>();
  // A range sent backwards is put in order, so [7, 3] becomes 3 to 7 and the code that uses it can
  // rely on start <= end.
  return {std::min(a, b), std::max(a, b)};
}

}  // namespace

// Replaces the colour's alpha and does not multiply by it. A value of 0.5 gives 127.5, rounded to
// 128, so 0xFF112233 becomes 0x80112233; values outside 0 to 1 are clamped first.
Color withOpacity(Color color, double value) {
  auto a = static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
  return (color & 0x00FFFFFFu) | (a << 24);
}

std::string colorText(Color color) {
  // Holds "#", eight hex digits and the terminating zero. The alpha digits come first, so
  // 0x80112233 becomes "#80112233", which differs from the CSS order of #RRGGBBAA.
  char buf[10];
  std::snprintf(buf, sizeof buf, "#%08X", color);
  return buf;
}

Element column(Elements children, FlexOptions options) { return flex(Kind::Column, std::move(children), options); }
Element row(Elements children, FlexOptions options) { return flex(Kind::Row, std::move(children), options); }

Element wrap(Elements children, double spacing, double runSpacing) {
  Json p = Json::object();
  if (spacing != 0) p["spacing"] = spacing;
  if (runSpacing != 0) p["runSpacing"] = runSpacing;
  return withProps(Kind::Wrap, std::move(p), std::move(children));
}

Element stack(Elements children, Align align) {
  Json p = Json::object();
  if (align != Align::start) p["align"] = alignName(align);
  return withProps(Kind::Stack, std::move(p), std::move(children));
}

// The child count is fixed at one, and sides left unset are absent from the properties; a left of
// 0 is sent and so is not the same as no left.
Element positioned(Position pos, Element child) {
  Json p = Json::object();
  opt(p, "left", pos.left);
  opt(p, "top", pos.top);
  opt(p, "right", pos.right);
  opt(p, "bottom", pos.bottom);
  opt(p, "width", pos.width);
  opt(p, "height", pos.height);
  return withProps(Kind::Positioned, std::move(p), {std::move(child)});
}

Element padding(Insets insets, Element child) {
  return withProps(Kind::Padding, Json{{"insets", insetsJson(insets)}}, {std::move(child)});
}

Element sizedBox(std::optional<double> width, std::optional<double> height, std::optional<Element> child) {
  Json p = Json::object();
  opt(p, "width", width);
  opt(p, "height", height);
  Elements kids;
  // The child list has one entry or none, so a box without a child can serve as a spacer.
  if (child) kids.push_back(std::move(*child));
  return withProps(Kind::SizedBox, std::move(p), std::move(kids));
}

// Shares its kind with sizedBox but sends the one key "gap" instead of a width or height. It names
// no axis, so the reader has to find the direction from the surroundings.
Element gap(double size) { return withProps(Kind::SizedBox, Json{{"gap", size}}); }

Element expanded(Element child, int flexFactor) {
  Json p = Json::object();
  // A missing "flex" stands for 1; a factor of 0 is written out.
  if (flexFactor != 1) p["flex"] = flexFactor;
  return withProps(Kind::Expanded, std::move(p), {std::move(child)});
}

Element center(Element child) { return withProps(Kind::Center, Json::object(), {std::move(child)}); }

Element opacity(double value, Element child) {
  return withProps(Kind::Opacity, Json{{"value", value}}, {std::move(child)});
}

Element divider(Color color, double thickness, Insets margin) {
  Json p{{"color", colorText(color)}, {"thickness", thickness}};
  if (!margin.empty()) p["margin"] = insetsJson(margin);
  return withProps(Kind::Divider, std::move(p));
}

// Three kinds of field are handled in different ways: optionals are sent when set, flags when
// true, and padding, margin and radius when their own empty() says there is something to send.
Element container(BoxOptions o, std::optional<Element> child) {
  Json p = Json::object();
  opt(p, "width", o.width);
  opt(p, "height", o.height);
  opt(p, "minWidth", o.minWidth);
  opt(p, "minHeight", o.minHeight);
  opt(p, "maxWidth", o.maxWidth);
  opt(p, "maxHeight", o.maxHeight);
  if (!o.padding.empty()) p["padding"] = insetsJson(o.padding);
  if (!o.margin.empty()) p["margin"] = insetsJson(o.margin);
  optColor(p, "fill", o.fill);
  if (o.gradient) p["gradient"] = gradientJson(*o.gradient);
  if (o.border) p["border"] = borderJson(*o.border);
  if (!o.radius.empty()) p["radius"] = cornersJson(o.radius);
  if (o.circle) p["circle"] = true;
  if (o.shadow) p["shadow"] = shadowJson(*o.shadow);
  if (o.align) p["align"] = alignName(*o.align);
  if (o.clip) p["clip"] = true;
  Elements kids;
  if (child) kids.push_back(std::move(*child));
  return withProps(Kind::Container, std::move(p), std::move(kids));
}

namespace {
// Shared by scroll, list and the windowed lists. The windowed ones pass a null controller here,
// because they send the scroll request themselves through scrollRequestProps.
void scrollProps(Json& p, bool horizontal, bool scrollbar, double thickness, const Insets& pad,
                 const std::shared_ptr<ScrollController>& controller) {
  if (horizontal) p["horizontal"] = true;
  if (scrollbar) {
    p["scrollbar"] = true;
    p["scrollbarThickness"] = thickness;
  }
  if (!pad.empty()) p["padding"] = insetsJson(pad);
  // Until a first scroll request is counted, the offset is left out, so such a render does not
  // tell the page where to scroll.
  if (controller && controller->scrollRequest() > 0) {
    p["scrollTo"] = controller->offset();
    p["scrollRequest"] = controller->scrollRequest();
  }
}

// For lists that are built whole: it records the offset but not the viewport, which
// windowScrollHandler does store. Without a controller the Handler returned is empty, and scroll
// and list still pass it to on().
Handler scrollHandler(std::shared_ptr<ScrollController> controller) {
  if (!controller) return {};
  return [controller](const Json& v) {
    // The contains() test has to come first, because operator[] on a const Json must not meet a
    // missing key.
    if (v.is_object() && v.contains("offset") && v["offset"].is_number()) controller->settle(v["offset"].get<double>());
  };
}
}  // namespace

Element scroll(Element child, ScrollOptions o) {
  Json p = Json::object();
  scrollProps(p, o.horizontal, o.scrollbar, o.scrollbarThickness, o.padding, o.controller);
  return withProps(Kind::Scroll, std::move(p), {std::move(child)}).on(event::scroll, scrollHandler(o.controller));
}

Element text(std::string value, TextStyle style) {
  Json p = textStyleJson(style);
  p["text"] = std::move(value);
  return withProps(Kind::Text, std::move(p));
}

// The full form of a span, used by richText and codeView. Highlighted text fields and canvas lines
// use the shorter form of lineSpansJson, which has no size or background.
Json Span::toJson() const {
  Json j{{"text", text}};
  optColor(j, "color", color);
  opt(j, "weight", weight);
  opt(j, "size", size);
  optColor(j, "background", background);
  return j;
}

Element richText(std::vector<Span> spans, TextStyle style) {
  Json p = textStyleJson(style);
  Json arr = Json::array();
  for (const auto& s : spans) arr.push_back(s.toJson());
  p["spans"] = std::move(arr);
  return withProps(Kind::RichText, std::move(p));
}

Element icon(std::string name, double size, std::optional<Color> color) {
  Json p{{"name", std::move(name)}};
  // A missing "size" stands for 20.
  if (size != 20) p["size"] = size;
  optColor(p, "color", color);
  return withProps(Kind::Icon, std::move(p));
}

ImageSource ImageSource::bytes(const std::string& raw, std::string mime) {
  // EVP_EncodeBlock writes four characters for every three bytes begun, and then a zero byte,
  // which needs the extra place. For 5 raw bytes that is 4 * (7 / 3) + 1 = 9.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  // The return value does not count the zero byte, so the resize drops it: 5 raw bytes leave 8
  // characters. A negative result becomes an empty string.
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return {Type::bytes, std::move(out), std::move(mime)};
}

Element image(std::vector<ImageSource> sources, ImageOptions o) {
  Json p = Json::object();
  Json src = Json::array();
  // The order of the sources is kept in "src", so a caller's order of preference reaches the page
  // unchanged.
  for (const auto& s : sources) {
    switch (s.type) {
      case ImageSource::Type::asset: src.push_back({{"asset", s.value}}); break;
      case ImageSource::Type::url: src.push_back({{"url", s.value}}); break;
      // The value has to be base64 already, as ImageSource::bytes leaves it; here it is just
      // placed in a data URL after its MIME type.
      case ImageSource::Type::bytes: src.push_back({{"data", "data:" + s.mime + ";base64," + s.value}}); break;
    }
  }
  p["src"] = std::move(src);
  opt(p, "width", o.width);
  opt(p, "height", o.height);
  // Indexed by the numeric value of Fit, so the names have to stay in the order of the enum. The
  // variant names in button and the status names in pullToRefresh work the same way.
  static constexpr const char* fits[] = {"contain", "cover", "fill", "none"};
  if (o.fit != Fit::contain) p["fit"] = fits[static_cast<int>(o.fit)];
  if (!o.radius.empty()) p["radius"] = cornersJson(o.radius);
  optColor(p, "tint", o.tint);
  opt(p, "brightness", o.brightness);
  Elements kids;
  // The placeholder travels as the image's one child; without it the child list is empty.
  if (o.placeholder) kids.push_back(std::move(*o.placeholder));
  return withProps(Kind::Image, std::move(p), std::move(kids));
}

Element button(Element child, std::function<void()> onTap, ButtonStyle s) {
  static constexpr const char* variants[] = {"plain", "filled", "outlined", "gradient", "icon"};
  Json p = Json::object();
  if (s.variant != ButtonStyle::Variant::plain) p["variant"] = variants[static_cast<int>(s.variant)];
  optColor(p, "fill", s.fill);
  if (s.gradient) p["gradient"] = gradientJson(*s.gradient);
  if (s.border) p["border"] = borderJson(*s.border);
  optColor(p, "textColor", s.textColor);
  if (s.radius != 0) p["radius"] = s.radius;
  if (s.circle) p["circle"] = true;
  opt(p, "width", s.width);
  opt(p, "height", s.height);
  opt(p, "minHeight", s.minHeight);
  if (!s.padding.empty()) p["padding"] = insetsJson(s.padding);
  // A missing "pressedOpacity" stands for 0.4.
  if (s.pressedOpacity != 0.4) p["pressedOpacity"] = s.pressedOpacity;
  Element e = withProps(Kind::Button, std::move(p), {std::move(child)});
  // Returns before a tap handler is attached, so loading wins over both a given callback and a
  // missing one. A loading button without onTap gets "loading" but not "disabled".
  if (s.loading) {
    // Full opacity and not pressable while loading.
    e.props()["loading"] = true;
    e.props()["loadingSize"] = s.loadingSize;
    return e;
  }
  // An empty callback is how a caller disables a button; there is no separate flag. iconButton and
  // textButton pass theirs through and so follow the same rule.
  if (!onTap) {
    e.props()["disabled"] = true;
    e.props()["disabledOpacity"] = s.disabledOpacity;
    return e;
  }
  return std::move(e).onTap(std::move(onTap));
}

Element textButton(std::string label, std::function<void()> onTap, TextStyle textStyle, ButtonStyle style) {
  return button(text(std::move(label), std::move(textStyle)), std::move(onTap), std::move(style));
}

Element iconButton(std::string iconName, std::function<void()> onTap, double size, std::optional<Color> color,
                   std::string tooltip) {
  ButtonStyle style;
  style.variant = ButtonStyle::Variant::icon;
  Element e = button(icon(std::move(iconName), size, color), std::move(onTap), style);
  // Set on the finished element, so a disabled icon button, which button returns early, has its
  // tooltip too.
  if (!tooltip.empty()) e.set("tooltip", std::move(tooltip));
  return e;
}

namespace {
// One text per line, "length,colour,weight" a run joined by ";": the run's
// length in UTF-16 units (the page cuts its own copy of the text by them), its
// colour number and its weight, each empty when none. One text a line keeps a
// long text's tree small to build, compare and copy, and lines whose text did
// not change are taken from the last render: a keystroke in a 1,000-rule text
// colours one line.
Json lineSpansJson(const std::vector<Span>& spans) {
  // Two runs, "if" with colour number 255 and " x1" with neither colour nor weight, give
  // "2,255,;3,,". Both commas are written even for empty fields, so the position of a field tells
  // what it is. A line with no runs gives an empty string.
  std::string runs;
  for (const auto& s : spans) {
    if (!runs.empty()) runs += ';';
    runs += std::to_string(core::text::utf16Length(s.text));
    runs += ',';
    if (s.color) runs += std::to_string(*s.color);
    runs += ',';
    if (s.weight) runs += std::to_string(*s.weight);
  }
  return runs;
}

// Splits the controller's text at newlines and gives one entry a line, taking known lines from the
// cache kept in the controller. The cache is keyed by the line's text alone, so the highlighter
// must give equal results for equal lines under one theme; it is not told the line's number or
// what came before it.
Json highlightedLines(const TextController& controller, const TextFieldOptions& o) {
  auto& kept = controller.lineSpans();
  // The stored runs hold colours of the theme they were made for, so a change of theme makes them
  // useless even where the text is the same.
  if (kept.theme != o.highlightTheme) {
    kept.lines.clear();
    kept.theme = o.highlightTheme;
  }
  // Only this render's lines stay kept, so the cache is never larger than the text.
  decltype(kept.lines) next;
  next.reserve(kept.lines.size());
  Json lines = Json::array();
  // The line views below point into this text, so the highlighter must not change the controller
  // while the loop runs.
  const std::string_view all = controller.text();
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = all.find('\n', start);
    const std::string_view text = all.substr(start, nl == std::string_view::npos ? nl : nl - start);
    // The new cache is searched first because a hit in the old one is moved out of it. In
    // "a\nb\na" with both lines kept from the last render, the first "a" moves to next and the
    // second is found there; searching just the old cache would highlight it again.
    if (auto again = next.find(text); again != next.end()) {
      lines.push_back(again->second);
    } else if (auto was = kept.lines.find(text); was != kept.lines.end()) {
      // Copied into the result before extract(), which takes the entry out of the map. Moving the
      // map node keeps the key string and the runs without another allocation for them.
      lines.push_back(was->second);
      next.insert(kept.lines.extract(was));
    } else {
      Json line = lineSpansJson(o.lineHighlighter(text));
      lines.push_back(line);
      next.emplace(std::string(text), std::move(line));
    }
    // Tested after the line is added, so the text behind the last newline counts as a line: "a\n"
    // gives two entries, the second empty, and an empty text gives one.
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  kept.lines = std::move(next);
  return lines;
}
}  // namespace

// Builds the field from the controller's present state and attaches the handlers that write the
// user's edits back to it. The controller is the one holder of the text: callbacks get what the
// controller holds, not the raw event.
Element textField(std::shared_ptr<TextController> controller, TextFieldOptions o,
                  std::function<void(const std::string&)> onChanged,
                  std::function<void(const std::string&)> onSubmitted) {
  // A controller made here belongs to this element alone, so a caller who wants text, focus or
  // selection to last over renders has to pass the same one again.
  if (!controller) controller = TextController::make();
  Json p = textStyleJson(o.style);
  p["text"] = controller->text();
  if (!o.hint.empty()) p["hint"] = o.hint;
  if (o.obscure) p["obscure"] = true;
  if (o.digitsOnly) p["digitsOnly"] = true;
  if (o.maxLength > 0) p["maxLength"] = o.maxLength;
  if (o.multiline) p["multiline"] = true;
  if (o.clearButton) p["clearButton"] = true;
  if (o.autofocus) p["autofocus"] = true;
  if (o.filled) p["filled"] = true;
  if (!o.frame) p["frame"] = false;
  optColor(p, "fill", o.fill);
  if (!o.radius.empty()) p["radius"] = cornersJson(o.radius);
  opt(p, "height", o.height);
  if (controller->focusRequest() > 0) p["focusRequest"] = controller->focusRequest();
  if (controller->editRevision() > 0) p["edit"] = controller->editRevision();
  // The selection is sent once code has asked for one; before that the page's own caret is left
  // out of the properties. The pair counts characters, like the ranges that rangeOr reads.
  if (controller->selectionRequest() > 0) {
    p["sel"] = Json::array({controller->selection().start, controller->selection().end});
    p["selRequest"] = controller->selectionRequest();
  }
  // Made from the same controller text as "text" above, so the entries match its lines one for
  // one.
  if (o.lineHighlighter) p["lines"] = highlightedLines(*controller, o);
  Element e = withProps(Kind::TextField, std::move(p));
  // The field's own rules hold whatever the renderer sends.
  auto accept = [digitsOnly = o.digitsOnly, maxLength = o.maxLength](std::string value) {
    // Digits are filtered before the length is checked, so the limit counts what is left: with a
    // limit of 3, "1a234" becomes "1234" and then "123". Cutting first would leave just "12".
    if (digitsOnly) std::erase_if(value, [](char c) { return c < '0' || c > '9'; });
    if (maxLength > 0 && utf8Length(value) > static_cast<std::size_t>(maxLength)) {
      value = utf8Prefix(value, static_cast<std::size_t>(maxLength));
    }
    return value;
  };
  // A plain string (tests, the headless driver) or the page's edit record.
  e.on(event::change, [controller, accept, onChanged](const Json& v) {
    std::string typed;
    if (v.is_string()) {
      typed = v.get<std::string>();
    } else if (v.is_object() && v.contains("text") && v["text"].is_string()) {
      typed = v["text"].get<std::string>();
    }
    std::string value = accept(std::move(typed));
    // Compared before edit() below replaces the controller's text; afterwards the old text could
    // not be compared.
    const bool changed = value != controller->text();
    const std::size_t end = utf8Length(value);
    // Without a selection in the event, the caret goes to the end of the accepted text, counted in
    // characters: "é1" has three bytes but gives 2 to 2.
    TextRange selection = rangeOr(v, "sel", {end, end});
    TextRange composing = rangeOr(v, "composing", {});
    // Runs even when the text is unchanged, so that a new selection or composing range is
    // recorded. A plain string has no edit number, so the controller's present revision is passed
    // along with it.
    controller->edit(std::move(value), selection, composing,
                     numberOr<std::uint64_t>(v, "edit", controller->editRevision()));
    if (changed && onChanged) onChanged(controller->text());
  });
  e.on(event::focus, [controller, onFocus = o.onFocusChanged](const Json& v) {
    // A value that is not a boolean counts as losing the focus.
    const bool focused = v.is_boolean() && v.get<bool>();
    // Repeated reports of the same state end here, so onFocus hears of changes and not of each
    // event.
    if (focused == controller->focused()) return;
    controller->setFocused(focused);
    if (onFocus) onFocus(focused);
  });
  e.on(event::selection, [controller](const Json& v) {
    // A missing or malformed "sel" keeps the present selection, while a missing "composing" gives
    // an empty default range and does not keep the old one.
    controller->selectFromPage(rangeOr(v, "sel", controller->selection()), rangeOr(v, "composing", {}));
  });
  if (o.clearButton) {
    e.on(event::clear, [controller, onChanged](const Json&) {
      controller->clear();
      // Called with an empty string even if the field was empty already, unlike the change
      // handler, which compares first.
      if (onChanged) onChanged({});
    });
  }
  if (onSubmitted) {
    // Sends the text the controller holds at that moment and ignores the event's own value, so the
    // last change event has to arrive before the submit.
    e.on(event::submit, [controller, onSubmitted](const Json&) { onSubmitted(controller->text()); });
  }
  return e;
}

namespace {
// Switch and checkbox share this and differ in kind alone. The element keeps no state of its own:
// the caller gets the new value and has to build the control again with it.
Element toggle(Kind kind, bool value, std::function<void(bool)> onChanged, std::optional<Color> color) {
  Json p{{"value", value}};
  optColor(p, "color", color);
  Element e = withProps(kind, std::move(p));
  if (!onChanged) {
    e.props()["disabled"] = true;
    return e;
  }
  return std::move(e).on(event::change, [onChanged, value](const Json& v) {
    // Anything but a boolean counts as a plain press and flips the value the control was built
    // with: one built with true reports false.
    onChanged(v.is_boolean() ? v.get<bool>() : !value);
  });
}
}  // namespace

Element switchControl(bool value, std::function<void(bool)> onChanged, std::optional<Color> activeColor) {
  return toggle(Kind::Switch, value, std::move(onChanged), activeColor);
}
Element checkbox(bool value, std::function<void(bool)> onChanged, std::optional<Color> activeColor) {
  return toggle(Kind::Checkbox, value, std::move(onChanged), activeColor);
}

Element chip(std::string label, std::function<void()> onTap, ChipOptions o) {
  Json p{{"label", std::move(label)}, {"color", colorText(o.color)}};
  if (o.selected) p["selected"] = true;
  if (o.radius != 20) p["radius"] = o.radius;
  if (o.borderWidth != 1.2) p["borderWidth"] = o.borderWidth;
  if (o.idleFill) p["idleFill"] = colorText(*o.idleFill);
  if (o.idleBorder) p["idleBorder"] = colorText(*o.idleBorder);
  if (o.idleText) p["idleText"] = colorText(*o.idleText);
  Elements kids;
  if (o.prefix) kids.push_back(std::move(*o.prefix));
  // The tap callback is passed on even when empty, and no "disabled" key is written, so a chip
  // does not follow the button's rule.
  return withProps(Kind::Chip, std::move(p), std::move(kids)).onTap(std::move(onTap));
}

Element list(Elements rows, ListOptions o) {
  Json p = Json::object();
  scrollProps(p, o.horizontal, o.scrollbar, o.scrollbarThickness, o.padding, o.controller);
  if (o.shrinkWrap) p["shrinkWrap"] = true;
  // Sent as an index because the row heights are not known here; the windowed lists turn the same
  // request into an offset themselves.
  if (o.controller && o.controller->indexRequest()) p["scrollToIndex"] = *o.controller->indexRequest();
  return withProps(Kind::List, std::move(p), std::move(rows)).on(event::scroll, scrollHandler(o.controller));
}

// Finds the rows to build, from first up to but not including last. With a viewport of 600, an
// extent of 50, an offset of 1000 and 100 rows, shown is 12, spare is 8 and top is 20, which gives
// rows 12 to 39. An empty list, or an extent that is not positive, gives the default window before
// anything is divided by the extent.
ListWindow listWindow(const ScrollController& c, std::size_t count, double extent, bool atEnd) {
  if (count == 0 || extent <= 0) return {};
  // Until the page tells its size, a window as tall as a large screen.
  const double viewport = c.viewport() > 0 ? c.viewport() : 1000;
  const auto shown = static_cast<std::size_t>(std::ceil(viewport / extent));
  // Half a screen either side, so a scroll rarely outruns the window.
  const std::size_t spare = shown / 2 + 2;
  // At the end the offset is not read, because it may date from before rows were added. In the
  // example above top becomes 88 and the window runs from 80 to 100.
  std::size_t top = atEnd ? (count > shown ? count - shown : 0)
                          : static_cast<std::size_t>(std::max(0.0, std::floor(c.offset() / extent)));
  // An offset left from a longer list may point past the last row; the clamp keeps first below
  // last, so at least one row is built.
  top = std::min(top, count - 1);
  ListWindow w;
  w.first = top > spare ? top - spare : 0;
  w.last = std::min(count, top + shown + spare);
  return w;
}

// For rows of different heights. The vector has one entry more than there are rows: entry i is the
// top of row i and the last is the total height. Entries must not decrease, since rowAt searches
// them by bisection. Fewer than two entries means no rows.
ListWindow listWindow(const ScrollController& c, const std::vector<double>& tops) {
  if (tops.size() < 2) return {};
  const std::size_t count = tops.size() - 1;
  const double viewport = c.viewport() > 0 ? c.viewport() : 1000;
  // An offset past the end (the list got shorter) shows the end.
  const double top = std::clamp(c.offset(), 0.0, std::max(0.0, tops.back() - viewport));
  // The row at a height: the last whose top is at or above it.
  const auto rowAt = [&](double y) {
    // Both ends of tops are left out of the search: without the first, a negative height gives row
    // 0, and without the total, a height past the end gives the last row. For tops 0, 30, 80, 100,
    // a height of 30 gives row 1 and 100 gives row 2.
    return static_cast<std::size_t>(std::upper_bound(tops.begin() + 1, tops.begin() + static_cast<std::ptrdiff_t>(count), y) -
                                    (tops.begin() + 1));
  };
  // Half a screen and two rows either side, as for rows of one height.
  const double spare = viewport / 2;
  const std::size_t first = rowAt(top - spare);
  // The 3 is one to get past the row found and two spare rows. With 20 rows of 100, a viewport of
  // 200 and an offset of 400, rowAt gives 3 and 7, so the window is 1 to 10 and row 9 is the last
  // one built.
  return {first > 2 ? first - 2 : 0, std::min(count, rowAt(top + viewport + spare) + 3)};
}

// Estimates height without measuring a font, breaking at characters and not at words. At size 10
// and width 30 an ASCII letter counts 5.5, so five fit and "abcdef" takes 2 lines. An empty text
// takes 1 line, and a maxLines of 0 or less means no limit.
int estimatedLines(std::string_view text, double fontSize, double width, int maxLines) {
  // A line is at least one font size wide, which is the widest a character counts, so even with a
  // width of 0 a new line has room for the character that began it.
  const double perLine = std::max(width, fontSize);
  int lines = 1;
  double used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      // Stops at the cap, so a long text is read no further than the limit needs. The same test
      // stands at the soft break below.
      if (maxLines > 0 && lines == maxLines) return maxLines;
      lines++;
      used = 0;
      continue;
    }
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: counted with its lead
    // The lead byte tells the length of the character: one byte counts as narrow, two bytes as a
    // little wider, and three or four bytes as a full font size.
    const double w = b < 0x80 ? fontSize * 0.55 : b < 0xE0 ? fontSize * 0.6 : fontSize;
    if (used + w > perLine) {
      if (maxLines > 0 && lines == maxLines) return maxLines;
      lines++;
      used = 0;
    }
    used += w;
  }
  return maxLines > 0 ? std::min(lines, maxLines) : lines;
}

namespace {
// Resolves a pending scrollToIndex into an offset that shows the row (clamped
// so the last row sits at the bottom, not the top).
void resolveIndexRequest(ScrollController& c, std::size_t count, double extent) {
  if (!c.indexRequest()) return;
  // An unknown viewport counts as 0 here, not as the 1000 of listWindow, so the row's own top is
  // kept as the target instead of being held back by a guessed height.
  const double viewport = c.viewport() > 0 ? c.viewport() : 0;
  // The largest offset that still fills the view. With 100 rows of 50 and a viewport of 600 it is
  // 4400, so a request for row 95, whose top is 4750, goes to 4400.
  const double end = std::max(0.0, static_cast<double>(count) * extent - viewport);
  c.resolveIndex(std::min(static_cast<double>(*c.indexRequest()) * extent, end));
}
void resolveIndexRequest(ScrollController& c, const std::vector<double>& tops) {
  if (!c.indexRequest() || tops.size() < 2) return;
  const double viewport = c.viewport() > 0 ? c.viewport() : 0;
  // The last row has index size - 2, because tops ends with the total height; a request past it
  // goes to the last row. The size test above keeps the subtraction from wrapping.
  const std::size_t index = std::min(*c.indexRequest(), tops.size() - 2);
  c.resolveIndex(std::min(tops[index], std::max(0.0, tops.back() - viewport)));
}

// Feeds the next build of a windowed list. The controller must not be null, which holds for the
// callers here: they build a window just when they have one.
Handler windowScrollHandler(std::shared_ptr<ScrollController> controller) {
  return [controller](const Json& v) {
    // A missing offset keeps the present one, and a negative offset is stored as 0. A missing
    // viewport is passed as 0, which listWindow treats as unknown.
    const double offset = numberOr<double>(v, "offset", controller->offset());
    if (v.is_object() && v.contains("atEnd") && v["atEnd"].is_boolean()) controller->setFollowing(v["atEnd"].get<bool>());
    controller->settle(std::max(0.0, offset), numberOr<double>(v, "viewport", 0));
  };
}

// Has to run after resolveIndexRequest, so that a request made by index goes out as the offset
// found for it.
void scrollRequestProps(Json& p, const ScrollController& c) {
  if (c.scrollRequest() > 0) {
    p["scrollTo"] = c.offset();
    p["scrollRequest"] = c.scrollRequest();
  }
}

// With rows of one height, these numbers are enough to place the window: a first of 12 and an
// extent of 50 put 600 above the rows sent.
void windowProps(Json& p, std::size_t count, double extent, ListWindow w, const ScrollController& c) {
  p["count"] = count;
  p["extent"] = extent;
  p["first"] = w.first;
  scrollRequestProps(p, c);
}

// Rows of different heights: the page gets the heights above and below the
// rows built (from the estimates) and draws the rows as tall as they are.
Element variedList(std::size_t count, const std::function<Element(std::size_t)>& builder, ListOptions& options) {
  ScrollController& c = *options.controller;
  // Running sums of the estimated heights. Negative estimates count as 0, which keeps the sums in
  // the order the search in listWindow needs. The estimate is asked for each row at each build,
  // while builder runs for the window alone, so extentOf should be cheap.
  std::vector<double> tops(count + 1, 0.0);
  for (std::size_t i = 0; i < count; ++i) tops[i + 1] = tops[i] + std::max(0.0, options.extentOf(i));
  resolveIndexRequest(c, tops);
  const ListWindow w = listWindow(c, tops);
  Elements rows;
  rows.reserve(w.last - w.first);
  for (std::size_t i = w.first; i < w.last; ++i) rows.push_back(builder(i));
  Json p = Json::object();
  scrollProps(p, options.horizontal, options.scrollbar, options.scrollbarThickness, options.padding, nullptr);
  p["count"] = count;
  p["first"] = w.first;
  // Stand in for the rows that were not built: with 20 rows of 100 and a window of 1 to 10,
  // "before" is 100 and "after" is 1000.
  p["before"] = tops[w.first];
  p["after"] = tops.back() - tops[w.last];
  scrollRequestProps(p, c);
  return withProps(Kind::List, std::move(p), std::move(rows)).on(event::scroll, windowScrollHandler(options.controller));
}
}  // namespace

Element lazyList(std::size_t count, const std::function<Element(std::size_t)>& builder, ListOptions options) {
  // Tested first, so extentOf wins over itemExtent when both are set.
  if (options.controller && options.extentOf) return variedList(count, builder, options);
  // A window needs both an offset and a row height. Without a controller, or with neither kind of
  // extent, the whole list is built, and builder runs count times.
  if (options.itemExtent <= 0 || !options.controller) {
    Elements rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rows.push_back(builder(i));
    return list(std::move(rows), std::move(options));
  }
  ScrollController& c = *options.controller;
  // Comes before listWindow, so that the window is chosen around the row asked for and not around
  // the old position.
  resolveIndexRequest(c, count, options.itemExtent);
  const ListWindow w = listWindow(c, count, options.itemExtent);
  Elements rows;
  rows.reserve(w.last - w.first);
  for (std::size_t i = w.first; i < w.last; ++i) rows.push_back(builder(i));
  Json p = Json::object();
  scrollProps(p, options.horizontal, options.scrollbar, options.scrollbarThickness, options.padding, nullptr);
  windowProps(p, count, options.itemExtent, w, c);
  return withProps(Kind::List, std::move(p), std::move(rows)).on(event::scroll, windowScrollHandler(options.controller));
}

Element pullToRefresh(std::shared_ptr<RefreshController> controller, std::function<void()> onRefresh, Element child,
                      RefreshHeader h) {
  if (!controller) controller = RefreshController::make();
  static constexpr const char* names[] = {"idle", "refreshing", "completed", "failed"};
  Json p{{"status", names[static_cast<int>(controller->status())]},
         {"texts", {{"pull", h.pull}, {"release", h.release}, {"refreshing", h.refreshing},
                    {"completed", h.completed}, {"failed", h.failed}}}};
  if (!h.subtitle.empty()) p["subtitle"] = h.subtitle;
  Element e = withProps(Kind::Refresh, std::move(p), {std::move(child)});
  return std::move(e).on(event::refresh, [controller, onRefresh](const Json&) {
    // A second pull during a refresh is dropped, so onRefresh does not start twice.
    if (controller->status() == RefreshStatus::refreshing) return;
    // Called before onRefresh, so that a callback which finishes at once can set its result
    // without begin() overwriting it.
    controller->begin();
    if (onRefresh) onRefresh();
  });
}

Element pageView(std::shared_ptr<PageController> controller, Elements pages, std::function<void(int)> onPageChanged) {
  if (!controller) controller = PageController::make();
  Json p{{"page", controller->page()}};
  if (controller->durationMs() > 0) p["durationMs"] = controller->durationMs();
  Element e = withProps(Kind::PageView, std::move(p), std::move(pages));
  // Counted from the element because pages was moved into it above.
  const int count = static_cast<int>(e.children().size());
  return std::move(e).on(event::page, [controller, onPageChanged, count](const Json& v) {
    if (!v.is_number_integer()) return;
    // Pages out of range go to the nearest end, so with 3 pages a 7 becomes 2, and with no pages
    // the result is 0. The clamp comes before the comparison, so such an event on the last page
    // changes nothing.
    int page = std::clamp(v.get<int>(), 0, std::max(0, count - 1));
    if (page == controller->page()) return;
    // The controller is updated first, so the callback already finds the new page in it.
    controller->settle(page);
    if (onPageChanged) onPageChanged(page);
  });
}

Element bottomBar(Elements items, std::optional<Element> docked, BottomBarOptions o) {
  Json p{{"height", o.height}};
  optColor(p, "fill", o.fill);
  if (o.elevation != 0) p["elevation"] = o.elevation;
  if (docked) {
    p["docked"] = true;
    p["notchMargin"] = o.notchMargin;
    p["dockedSize"] = o.dockedSize;
    // The docked element becomes the last child, and "docked" is what tells it apart from an
    // ordinary item.
    items.push_back(std::move(*docked));
  }
  return withProps(Kind::BottomBar, std::move(p), std::move(items));
}

Element marquee(std::string value, TextStyle style, MarqueeOptions o) {
  Json p = textStyleJson(style);
  p["text"] = std::move(value);
  p["velocity"] = o.velocity;
  p["pauseMs"] = o.pauseMs;
  p["gap"] = o.gap;
  return withProps(Kind::Marquee, std::move(p));
}

Element progress(ProgressOptions o) {
  Json p{{"ring", o.ring}, {"size", o.size}, {"stroke", o.stroke}};
  // Left out when unset, so a progress of 0 and no value at all reach the page as different
  // things.
  opt(p, "value", o.value);
  optColor(p, "color", o.color);
  optColor(p, "track", o.track);
  if (o.emptiesOverMs > 0) p["emptiesOverMs"] = o.emptiesOverMs;
  return withProps(Kind::Progress, std::move(p));
}

Element badge(Element child, int count, bool dot, Color color) {
  Json p{{"count", count}, {"color", colorText(color)}};
  if (dot) p["dot"] = true;
  return withProps(Kind::Badge, std::move(p), {std::move(child)});
}

Element qrCode(const std::string& value, double size, Color dark, Color light) {
  Json p{{"size", size}, {"dark", colorText(dark)}, {"light", colorText(light)}};
  // Version 0 lets the library choose the symbol size that fits the data. The value is read as a C
  // string, so it ends at its first zero byte. The symbol belongs to the caller and has to be
  // released with QRcode_free, which the pointer does on return.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(value.c_str(), 0, QR_ECLEVEL_M),
                                                       &QRcode_free);
  Json rows = Json::array();
  // The library returns null when it cannot encode the value, for example when it is too long;
  // "modules" is then an empty array.
  if (code) {
    for (int y = 0; y < code->width; ++y) {
      std::string line(static_cast<std::size_t>(code->width), '0');
      for (int x = 0; x < code->width; ++x) {
        // The lowest bit of a byte says whether the module is dark; the other bits carry details
        // of the symbol and have to be masked off. The bytes lie row by row, so a symbol of 21
        // modules gives 21 strings of 21 characters.
        if (code->data[y * code->width + x] & 1) line[static_cast<std::size_t>(x)] = '1';
      }
      rows.push_back(std::move(line));
    }
  }
  p["modules"] = std::move(rows);
  return withProps(Kind::Qr, std::move(p));
}

Element codeView(const std::vector<std::vector<Span>>& lines, CodeOptions o) {
  Json arr = Json::array();
  for (const auto& line : lines) {
    Json spans = Json::array();
    for (const auto& s : line) spans.push_back(s.toJson());
    // A line without spans still adds an empty array, so the line count and numbering stay right.
    arr.push_back(std::move(spans));
  }
  Json p{{"lines", std::move(arr)}, {"fontSize", o.fontSize}, {"lineHeight", o.lineHeight}};
  if (o.lineNumbers) p["lineNumbers"] = true;
  return withProps(Kind::CodeView, std::move(p));
}

namespace {
Json canvasLine(const CanvasLine& l) {
  // The length of the array tells its form: text, text and colour, or text, colour and runs. The
  // null holds the colour's place when there are runs but no colour. The runs carry lengths and
  // not text, so the spans' texts joined together have to equal the line's text.
  if (!l.spans.empty()) return Json::array({l.text, l.color ? Json(colorText(*l.color)) : Json(), lineSpansJson(l.spans)});
  return l.color ? Json::array({l.text, colorText(*l.color)}) : Json::array({l.text});
}
Json canvasProps(const LineCanvasOptions& o) {
  Json p{{"fontSize", o.fontSize}, {"lineHeight", o.lineHeight}, {"followTail", o.followTail}};
  optColor(p, "background", o.background);
  optColor(p, "textColor", o.textColor);
  if (o.contentWidth > 0) p["contentWidth"] = o.contentWidth;
  return p;
}

// The index counts in the whole canvas and not in the window, so it is checked against the full
// count of lines at the time of the build.
Element withLinePress(Element e, std::size_t count, const LineCanvasOptions& o) {
  if (!o.onLongPressLine) return e;
  return std::move(e).on(event::lineLongPress, [press = o.onLongPressLine, count](const Json& v) {
    // Parsed JSON stores a whole number without a minus sign as unsigned. A value made in code
    // from a signed int is not, and is ignored here.
    if (!v.is_number_unsigned() || v.get<std::size_t>() >= count) return;
    press(v.get<std::size_t>());
  });
}

// The renderer tells whether the view is at the end; a bare offset (a driver) is judged here.
Handler canvasScrollHandler(std::shared_ptr<ScrollController> controller, std::size_t count, double extent) {
  return [controller, count, extent](const Json& v) {
    if (v.is_object() && !v.contains("atEnd") && v.contains("offset") && v["offset"].is_number()) {
      const double viewport = numberOr<double>(v, "viewport", controller->viewport());
      // The offset at which the last line touches the bottom: 100 lines of 20 in a viewport of 400
      // give 1600. The margin then lets a view slightly above that count as being at the end.
      const double end = std::max(0.0, static_cast<double>(count) * extent - viewport);
      controller->setFollowing(v["offset"].get<double>() >= end - kLineCanvasFollowMargin);
    }
    // Stores offset and viewport in both cases, and also takes over "atEnd" when the event has it.
    windowScrollHandler(controller)(v);
  };
}
}  // namespace

Element lineCanvas(const std::vector<CanvasLine>& lines, LineCanvasOptions o) {
  // Holding lines by reference is sound because the overload calls the function before it returns;
  // the handlers it attaches do not keep it.
  if (o.controller) return lineCanvas(lines.size(), [&lines](std::size_t i) { return lines[i]; }, o);
  Json arr = Json::array();
  for (const auto& l : lines) arr.push_back(canvasLine(l));
  Json p = canvasProps(o);
  p["lines"] = std::move(arr);
  return withLinePress(withProps(Kind::LineCanvas, std::move(p)), lines.size(), o);
}

Element lineCanvas(std::size_t count, const std::function<CanvasLine(std::size_t)>& line, LineCanvasOptions o) {
  Json p = canvasProps(o);
  Json arr = Json::array();
  if (!o.controller) {
    for (std::size_t i = 0; i < count; ++i) arr.push_back(canvasLine(line(i)));
    p["lines"] = std::move(arr);
    return withLinePress(withProps(Kind::LineCanvas, std::move(p)), count, o);
  }
  ScrollController& c = *o.controller;
  // The line height is a factor of the font size, so 12 and 1.5 give lines of 18.
  const double extent = o.fontSize * o.lineHeight;
  // The calls on the controller that may move its position come before listWindow, so that the
  // lines built and the "scrollTo" sent belong to the same offset.
  if (o.firstLine) c.keepLinesInView(*o.firstLine, extent);
  resolveIndexRequest(c, count, extent);
  // The view sticks to the end when the option asks for it and the controller still follows; once
  // the user scrolls away, the offset decides again.
  const ListWindow w = listWindow(c, count, extent, o.followTail && c.following());
  for (std::size_t i = w.first; i < w.last; ++i) arr.push_back(canvasLine(line(i)));
  p["lines"] = std::move(arr);
  windowProps(p, count, extent, w, c);
  return withLinePress(withProps(Kind::LineCanvas, std::move(p)), count, o)
      .on(event::scroll, canvasScrollHandler(o.controller, count, extent));
}

Element tabBar(const std::vector<std::string>& tabs, int selected, std::function<void(int)> onChanged,
               TabBarOptions o) {
  Json p{{"tabs", tabs}, {"selected", selected}, {"color", colorText(o.color)}};
  optColor(p, "labelColor", o.labelColor);
  if (o.scrollable) p["scrollable"] = true;
  if (o.size != 14) p["size"] = o.size;
  Element e = withProps(Kind::TabBar, std::move(p));
  // Without a callback the bar has no select handler, and it is not marked as disabled.
  if (!onChanged) return e;
  const int count = static_cast<int>(tabs.size());
  return std::move(e).on(event::select, [onChanged, count, selected](const Json& v) {
    if (!v.is_number_integer()) return;
    const int index = v.get<int>();
    // A press on the tab that was selected at build time is dropped, so onChanged reports just
    // real changes.
    if (index < 0 || index >= count || index == selected) return;
    onChanged(index);
  });
}

Element expansionPanel(Element header, Element body, bool expanded, std::function<void()> onToggle,
                       ExpansionOptions o) {
  Json p{{"expanded", expanded}, {"durationMs", o.durationMs}};
  optColor(p, "fill", o.fill);
  if (!o.radius.empty()) p["radius"] = cornersJson(o.radius);
  // Header and body are both children, in that order, even when the panel is closed, so the body
  // is built either way. The callback gets no state: the caller has to flip expanded and build
  // again.
  return withProps(Kind::Expansion, std::move(p), {std::move(header), std::move(body)}).onTap(std::move(onToggle));
}

Element animated(Element child, AnimationOptions o) {
  Json p{{"type", o.type}, {"durationMs", o.durationMs}};
  if (o.delayMs != 0) p["delayMs"] = o.delayMs;
  // A missing "curve" stands for "ease-out".
  if (o.curve != "ease-out") p["curve"] = o.curve;
  if (o.run != 0) p["run"] = o.run;
  return withProps(Kind::Animated, std::move(p), {std::move(child)});
}

Element reorderable(Elements rows, std::function<void(int, int)> onReorder, bool handleOnly) {
  Json p = Json::object();
  if (handleOnly) p["handleOnly"] = true;
  // Taken before rows is moved into the element. The handler checks against it, so with 3 rows the
  // indexes 0 to 2 pass, and a drop on the row's own place is ignored.
  const int count = static_cast<int>(rows.size());
  Element e = withProps(Kind::Reorderable, std::move(p), std::move(rows));
  if (!onReorder) return e;
  return std::move(e).on(event::reorder, [onReorder, count](const Json& v) {
    if (!v.is_object()) return;
    int from = v.value("from", -1);
    int to = v.value("to", -1);
    if (from < 0 || to < 0 || from >= count || to >= count || from == to) return;
    onReorder(from, to);
  });
}

}  // namespace zvk::ui
