/*
 * Paints an element tree into an RGB picture in two passes over the same tree. Painter first
 * measures the root against the available width, which fixes the canvas size, then walks down
 * again giving each child a rectangle and measuring anew where a parent must place it. Both passes
 * use layout units; Canvas multiplies by its scale and blends in device pixels. Measuring and
 * painting must therefore follow the same wrapping, gap and sharing rules, or content lands
 * outside the space reserved for it. Fonts are cached for the process, decoded images for one
 * Painter.
 */
#include "ui/paint/painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include <stb_image.h>
#include <stb_truetype.h>

#include "api/image/image_codec.h"

namespace zvk::ui::paint {

namespace {

// ---- fonts -----------------------------------------------------------------

struct Font {
  // info keeps pointers into this buffer, so the bytes must stay unchanged and in place for as
  // long as the font is used.
  std::string bytes;
  stbtt_fontinfo info{};
  float ascent = 0, descent = 0, lineGap = 0;  // in font units
};

// Candidates in order of preference. The bold list ends with a regular face, so bold text can
// still be drawn where no bold file is installed.
const std::vector<std::string>& systemFonts(bool bold) {
  static const std::vector<std::string> regular = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                                   "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"};
  static const std::vector<std::string> heavy = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
                                                 "/usr/share/fonts/noto-cjk/NotoSansCJK-Bold.ttc",
                                                 "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"};
  return bold ? heavy : regular;
}

// Returns null when the file cannot be opened or stb_truetype rejects it; the caller then tries
// the next path.
std::shared_ptr<const Font> loadFont(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto font = std::make_shared<Font>();
  std::ostringstream bytes;
  bytes << in.rdbuf();
  font->bytes = bytes.str();
  // Taken only after the bytes are in their final place inside the shared Font, since InitFont
  // stores this pointer.
  const auto* data = reinterpret_cast<const unsigned char*>(font->bytes.data());
  // A .ttc file is a collection of faces; index 0 picks the first one.
  const int offset = stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0 || !stbtt_InitFont(&font->info, data, offset)) return nullptr;
  int a = 0, d = 0, g = 0;
  stbtt_GetFontVMetrics(&font->info, &a, &d, &g);
  font->ascent = static_cast<float>(a);
  font->descent = static_cast<float>(d);
  font->lineGap = static_cast<float>(g);
  return font;
}

// A font file is read once per process: the CJK faces are large.
std::shared_ptr<const Font> fontFor(const std::vector<std::string>& paths) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Font>> loaded;
  std::lock_guard lock(mutex);
  for (const auto& path : paths) {
    auto it = loaded.find(path);
    // A failed load is stored as null too, so a missing path is tried once and a font installed
    // later is not noticed by this process.
    if (it == loaded.end()) it = loaded.emplace(path, loadFont(path)).first;
    if (it->second) return it->second;
  }
  return nullptr;
}

// regular must be set before of() is called, while bold may be null. Weights from 600 up count as
// bold, so 500 still gives the regular face.
struct Fonts {
  std::shared_ptr<const Font> regular, bold;
  const Font& of(int weight) const { return weight >= 600 && bold ? *bold : *regular; }
};

// ---- props -----------------------------------------------------------------

double num(const Element& e, const char* name, double def = 0) { return e.prop<double>(name, def); }

// Tells an absent or non-numeric property from a real zero, which lets callers choose a fallback
// such as the child's own size.
std::optional<double> optNum(const Element& e, const char* name) {
  if (!e.has(name) || !e.props()[name].is_number()) return std::nullopt;
  return e.props()[name].get<double>();
}

// Expects '#' and eight hex digits with alpha first: "#80FF0000" becomes 0x80FF0000, a
// half-transparent red. A non-string or a text of another length gives def.
Color colorOf(const Json& v, Color def) {
  if (!v.is_string()) return def;
  const std::string s = v.get<std::string>();
  if (s.size() != 9 || s[0] != '#') return def;
  return static_cast<Color>(std::stoul(s.substr(1), nullptr, 16));
}

Color colorProp(const Element& e, const char* name, Color def) {
  return e.has(name) ? colorOf(e.props()[name], def) : def;
}

// Reads a four-number array in the field order of Insets; an absent property or another shape
// means no insets.
Insets insetsOf(const Element& e, const char* name) {
  if (!e.has(name)) return {};
  const Json& v = e.props()[name];
  if (!v.is_array() || v.size() != 4) return {};
  return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
}

Corners cornersOf(const Element& e) {
  if (!e.has("radius")) return {};
  const Json& v = e.props()["radius"];
  if (!v.is_array() || v.size() != 4) return {};
  return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
}

std::string str(const Element& e, const char* name) { return e.prop<std::string>(name, ""); }

// A gap element takes room along the main axis of its row or column and none across it, so the
// flex code handles it before measuring.
bool isGap(const Element& e) { return e.kind() == Kind::SizedBox && e.has("gap"); }

// ---- text ------------------------------------------------------------------

std::vector<std::uint32_t> codepoints(const std::string& s) {
  // Decodes UTF-8: the lead byte tells how many continuation bytes follow, and each of those adds
  // six bits. E4 BD A0 gives 4, then 0x13D, then 0x4F60. A sequence cut off by the end of the
  // string stops there.
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) cp = c & 0x07, extra = 3;
    else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
    else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    out.push_back(cp);
  }
  return out;
}

// Lines hold code points rather than bytes, so breaking and trimming cannot split a character.
// width is that of the widest line, not the width offered.
struct TextLayout {
  std::vector<std::vector<std::uint32_t>> lines;
  double width = 0, height = 0, lineHeight = 0, size = 14;
};

// Gives the step to the next glyph in the unit of px, the em size. Kerning is not applied, so a
// line's width is the plain sum of its advances.
double advance(const Font& f, double px, std::uint32_t cp) {
  int adv = 0, lsb = 0;
  stbtt_GetCodepointHMetrics(&f.info, static_cast<int>(cp), &adv, &lsb);
  return adv * stbtt_ScaleForMappingEmToPixels(&f.info, static_cast<float>(px));
}

double lineWidth(const Font& f, double px, const std::vector<std::uint32_t>& line) {
  double w = 0;
  for (auto cp : line) w += advance(f, px, cp);
  return w;
}

// Fills lines greedily up to maxW. Both measure() and paintText() call it, which keeps the painted
// breaks in step with the measured ones. With the defaults a line is 14 * 1.35 = 18.9 high, so
// three lines take 56.7.
TextLayout layoutText(const Element& e, const Fonts& fonts, double maxW) {
  TextLayout t;
  t.size = num(e, "size", 14);
  const Font& f = fonts.of(static_cast<int>(num(e, "weight", 400)));
  t.lineHeight = t.size * num(e, "lineHeight", 1.35);
  const auto maxLines = static_cast<std::size_t>(std::max(0.0, num(e, "maxLines", 0)));
  std::vector<std::uint32_t> line;
  double w = 0;
  std::size_t lastSpace = std::string::npos;
  auto push = [&](std::vector<std::uint32_t> l) { t.lines.push_back(std::move(l)); };
  for (auto cp : codepoints(str(e, "text"))) {
    if (cp == '\n') {
      push(std::move(line));
      // The line was moved from, so it is cleared explicitly before reuse; a space position from
      // the old line would point into the wrong text.
      line.clear(), w = 0, lastSpace = std::string::npos;
      continue;
    }
    const double a = advance(f, t.size, cp);
    // The 0.01 absorbs rounding when text is laid out again in exactly the width it was measured
    // at. The check for an empty line lets a glyph wider than maxW stand alone instead of pushing
    // empty lines.
    if (w + a > maxW + 0.01 && !line.empty()) {
      // Latin words break at their last space; CJK anywhere.
      if (lastSpace != std::string::npos && lastSpace > 0) {
        // The space itself is dropped. For "hello wor" the space is at 5: the line is cut to
        // "hello" and "wor" starts the next one.
        std::vector<std::uint32_t> rest(line.begin() + static_cast<long>(lastSpace) + 1, line.end());
        line.resize(lastSpace);
        push(std::move(line));
        line = std::move(rest);
      } else {
        push(std::move(line));
        line.clear();
      }
      // Carried-over letters already take up room, so the width is summed again instead of reset
      // to zero.
      w = lineWidth(f, t.size, line);
      lastSpace = std::string::npos;
    }
    // Recorded before the push, so it is the index the space is about to get.
    if (cp == ' ') lastSpace = line.size();
    line.push_back(cp);
    w += a;
  }
  // An empty text still yields one empty line and so keeps a line's height; a trailing newline
  // adds no further line.
  if (!line.empty() || t.lines.empty()) push(std::move(line));
  // A maxLines of 0 means no limit.
  if (maxLines > 0 && t.lines.size() > maxLines) {
    t.lines.resize(maxLines);
    auto& last = t.lines.back();
    // Characters are dropped until the ellipsis (U+2026) fits. If even that is too wide, it
    // remains alone on the line.
    const double dots = advance(f, t.size, 0x2026);
    while (!last.empty() && lineWidth(f, t.size, last) + dots > maxW) last.pop_back();
    last.push_back(0x2026);
  }
  // Measured after the cut, so dropped lines do not widen the result.
  for (const auto& l : t.lines) t.width = std::max(t.width, lineWidth(f, t.size, l));
  t.height = t.lineHeight * static_cast<double>(t.lines.size());
  return t;
}

// ---- images ----------------------------------------------------------------

struct Rgba {
  int w = 0, h = 0;
  // Four bytes per pixel in the order red, green, blue, alpha, row by row without padding.
  std::vector<std::uint8_t> px;
};

// Tries the sources in order and returns the first that decodes. Only entries with an "asset" key
// can supply bytes here, and only if the options have a loader; the rest are passed over.
std::optional<Rgba> decodeSource(const Element& e, const PaintOptions& o) {
  if (!e.has("src") || !e.props()["src"].is_array()) return std::nullopt;
  for (const auto& s : e.props()["src"]) {
    std::optional<std::string> bytes;
    if (s.contains("asset") && o.assets) bytes = o.assets(s["asset"].get<std::string>());
    if (!bytes) continue;
    int w = 0, h = 0, n = 0;
    // Reads just the header first, so an oversized picture is refused before its pixels are
    // allocated. The limit is on area, 16,777,216 pixels, and the product is taken in 64 bits to
    // avoid overflow.
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()), static_cast<int>(bytes->size()), &w, &h, &n) ||
        static_cast<std::int64_t>(w) * h > 4096 * 4096) {
      continue;
    }
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()), static_cast<int>(bytes->size()),
                                          &w, &h, &n, 4);
    if (!data) continue;
    // Copied into a vector so that stb's buffer can be freed at once and the image owns its
    // pixels.
    Rgba img{w, h, std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(w) * h * 4)};
    stbi_image_free(data);
    return img;
  }
  return std::nullopt;
}

// ---- the canvas --------------------------------------------------------------

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// An opaque RGB buffer in device pixels. roundRect(), glyph() and picture() take layout units,
// scale them and end in blend(), the one place that clips to the buffer and applies alpha_.
class Canvas {
 public:
  Canvas(int w, int h, double scale, Color background)
      : w_(w), h_(h), scale_(scale), px_(static_cast<std::size_t>(w) * h * 3) {
    // The background's alpha is ignored: the picture has no alpha channel, so the canvas starts
    // opaque.
    for (std::size_t i = 0; i < px_.size(); i += 3) {
      px_[i] = (background >> 16) & 0xFF, px_[i + 1] = (background >> 8) & 0xFF, px_[i + 2] = background & 0xFF;
    }
  }

  // Source-over of one colour with a coverage (0..1) at a device pixel.
  void blend(int x, int y, Color c, double coverage) {
    // Glyphs and pictures rely on this clip, as they do not limit their own loops to the canvas.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    // The colour's alpha, the edge coverage and the current group opacity multiply: 0.5 * 0.5 * 1
    // covers a quarter.
    const double a = ((c >> 24) & 0xFF) / 255.0 * std::min(coverage, 1.0) * alpha_;
    if (a <= 0) return;
    auto* p = &px_[(static_cast<std::size_t>(y) * w_ + x) * 3];
    if (a >= 1) {
      p[0] = (c >> 16) & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF;
      return;
    }
    // Weights are in 256ths so the division becomes a shift. At a = 0.5 the weight is 128, and
    // black over 255 gives 255 * 128 >> 8 = 127.
    const int ai = static_cast<int>(a * 256 + 0.5);
    const int rgb[3] = {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)};
    for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] * (256 - ai) + rgb[k] * ai) >> 8);
  }

  // A rounded rectangle in device pixels.
  struct Shape {
    // Edges and corner radii are already scaled to device pixels.
    double x0, y0, x1, y1, tl, tr, br, bl;
    // Estimates how much of the pixel centred at (px, py) lies inside, which smooths the edges.
    // With x0 = 10.25 and a centre at 10.5 the left edge gives 0.25 + 0.5 = 0.75.
    double coverage(double px, double py) const {
      // An inset larger than half the box turns the edges around; such a shape covers nothing, so
      // a very wide ring becomes a full fill.
      if (x1 <= x0 || y1 <= y0) return 0;
      double cover = std::clamp(std::min(px - x0, x1 - px) + 0.5, 0.0, 1.0) *
                     std::clamp(std::min(py - y0, y1 - py) + 0.5, 0.0, 1.0);
      // Acts only within the square of its own corner and only lowers the coverage, by distance
      // from the arc. Straight edges are thus left alone.
      auto corner = [&](double cx, double cy, double radius, bool inX, bool inY) {
        if (radius <= 0 || !inX || !inY) return;
        cover = std::min(cover, std::clamp(0.5 - (std::hypot(px - cx, py - cy) - radius), 0.0, 1.0));
      };
      corner(x0 + tl, y0 + tl, tl, px < x0 + tl, py < y0 + tl);
      corner(x1 - tr, y0 + tr, tr, px > x1 - tr, py < y0 + tr);
      corner(x1 - br, y1 - br, br, px > x1 - br, py > y1 - br);
      corner(x0 + bl, y1 - bl, bl, px < x0 + bl, py > y1 - bl);
      return cover;
    }
  };
  Shape shape(const Rect& r, const Corners& c, double inset) const {
    const double s = scale_;
    Shape sh{(r.x + inset) * s, (r.y + inset) * s, (r.x + r.w - inset) * s, (r.y + r.h - inset) * s, 0, 0, 0, 0};
    // A radius may reach half the shorter side at most, so opposite corners never overlap; an
    // oversized radius gives a pill.
    const double maxR = std::max(0.0, std::min(sh.x1 - sh.x0, sh.y1 - sh.y0) / 2);
    // The inset is taken off the radius too, which keeps the inner edge of a ring parallel to the
    // outer. Radius 8 with inset 2 at scale 2 gives 12 pixels.
    auto rad = [&](double v) { return std::clamp((v - inset) * s, 0.0, maxR); };
    sh.tl = rad(c.topLeft), sh.tr = rad(c.topRight), sh.br = rad(c.bottomRight), sh.bl = rad(c.bottomLeft);
    return sh;
  }

  // A rounded rectangle (layout units) filled by a colour function of the device
  // pixel; with a ring width, only its edge of that width.
  template <class Fill>
  void roundRect(const Rect& r, Corners c, const Fill& fill, double ring = 0) {
    const Shape outer = shape(r, c, 0);
    const Shape inner = shape(r, c, ring);
    // The loop covers the bounding box rounded outwards, so partly covered edge pixels are
    // included, and clipped to the canvas.
    const int ya = std::max(0, static_cast<int>(std::floor(outer.y0))), yb = std::min(h_, static_cast<int>(std::ceil(outer.y1)));
    const int xa = std::max(0, static_cast<int>(std::floor(outer.x0))), xb = std::min(w_, static_cast<int>(std::ceil(outer.x1)));
    for (int y = ya; y < yb; ++y) {
      for (int x = xa; x < xb; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        double cover = outer.coverage(px, py);
        // The ring is what the outer shape covers and the inner does not, so it lies wholly inside
        // the rectangle.
        if (ring > 0) cover = std::max(0.0, cover - inner.coverage(px, py));
        if (cover > 0) blend(x, y, fill(px, py), cover);
      }
    }
  }

  // Draws one glyph with its origin at x on the baseline, both in layout units. px is scaled here,
  // so glyphs are rasterised at device size rather than enlarged.
  void glyph(const Font& f, double px, std::uint32_t cp, double x, double baseline, Color c) {
    const float scale = stbtt_ScaleForMappingEmToPixels(&f.info, static_cast<float>(px * scale_));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const double dx = x * scale_, dy = baseline * scale_;
    // The fraction of x goes into the rasteriser and the whole part into ox: 10.3 is drawn at 10
    // with a shift of 0.3. This keeps letter spacing even, while the baseline snaps to a whole
    // pixel.
    const float shift = static_cast<float>(dx - std::floor(dx));
    stbtt_GetCodepointBitmapBoxSubpixel(&f.info, static_cast<int>(cp), scale, scale, shift, 0, &x0, &y0, &x1, &y1);
    const int gw = x1 - x0, gh = y1 - y0;
    // Blank glyphs such as a space have an empty box and stop here; the caller still moves on by
    // their advance.
    if (gw <= 0 || gh <= 0 || gw > 4096 || gh > 4096) return;
    std::vector<unsigned char> bitmap(static_cast<std::size_t>(gw) * gh);
    stbtt_MakeCodepointBitmapSubpixel(&f.info, bitmap.data(), gw, gh, gw, scale, scale, shift, 0, static_cast<int>(cp));
    const int ox = static_cast<int>(std::floor(dx)) + x0, oy = static_cast<int>(std::lround(dy)) + y0;
    for (int y = 0; y < gh; ++y) {
      for (int xx = 0; xx < gw; ++xx) {
        const unsigned char v = bitmap[static_cast<std::size_t>(y) * gw + xx];
        if (v) blend(ox + xx, oy + y, c, v / 255.0);
      }
    }
  }

  // Stretches the image over r by nearest-neighbour sampling, so the caller must have settled the
  // proportions.
  void picture(const Rgba& img, const Rect& r) {
    const double s = scale_;
    const int x0 = static_cast<int>(std::lround(r.x * s)), y0 = static_cast<int>(std::lround(r.y * s));
    const int dw = static_cast<int>(std::lround(r.w * s)), dh = static_cast<int>(std::lround(r.h * s));
    if (dw <= 0 || dh <= 0) return;
    for (int y = 0; y < dh; ++y) {
      // Samples at pixel centres: two rows drawn over four give source rows 0, 0, 1, 1. The min
      // keeps rounding from stepping past the last row.
      const int sy = std::min(img.h - 1, static_cast<int>((y + 0.5) * img.h / dh));
      for (int x = 0; x < dw; ++x) {
        const int sx = std::min(img.w - 1, static_cast<int>((x + 0.5) * img.w / dw));
        const auto* p = &img.px[(static_cast<std::size_t>(sy) * img.w + sx) * 4];
        // Repacks the RGBA bytes into the ARGB order that Color uses, so the image's own
        // transparency takes part in blending.
        const Color c = (static_cast<Color>(p[3]) << 24) | (static_cast<Color>(p[0]) << 16) |
                        (static_cast<Color>(p[1]) << 8) | p[2];
        blend(x0 + x, y0 + y, c, 1);
      }
    }
  }

  // Opacity in force for everything drawn now. It applies to each drawing separately, so
  // overlapping children inside one Opacity show through each other.
  double alpha_ = 1;
  int w_, h_;
  double scale_;
  std::vector<std::uint8_t> px_;
};

// ---- layout and painting ---------------------------------------------------

struct Size {
  double w = 0, h = 0;
};

// measure() answers how large an element wants to be, paint() draws it into a rectangle chosen by
// its parent. Neither stores sizes on the element, so a parent measures its children again while
// painting.
class Painter {
 public:
  Painter(const PaintOptions& o, Fonts fonts) : o_(o), fonts_(std::move(fonts)) {}

  // Returns the outer size, margins included. maxW limits the width only; height follows from the
  // content.
  Size measure(const Element& e, double maxW) {
    switch (e.kind()) {
      case Kind::Container: {
        const Insets m = insetsOf(e, "margin"), p = insetsOf(e, "padding");
        double w = optNum(e, "width").value_or(0);
        // Room for the child after margins and padding: with maxW 400, margins of 10 and paddings
        // of 8 on both sides it is 364. An explicit width excludes the margins but includes the
        // padding.
        const double inner = (w > 0 ? w : maxW - m.left - m.right) - p.left - p.right;
        Size child = e.children().empty() ? Size{} : measure(e.children()[0], std::max(0.0, inner));
        // Without a width the box wraps its child, unless it has an alignment: then it takes all
        // the width, as there must be spare room to align in.
        if (w <= 0) w = e.has("align") ? maxW - m.left - m.right : child.w + p.left + p.right;
        w = std::clamp(w, optNum(e, "minWidth").value_or(0), optNum(e, "maxWidth").value_or(1e9));
        double h = optNum(e, "height").value_or(child.h + p.top + p.bottom);
        h = std::clamp(h, optNum(e, "minHeight").value_or(0), optNum(e, "maxHeight").value_or(1e9));
        return {w + m.left + m.right, h + m.top + m.bottom};
      }
      case Kind::Padding: {
        const Insets p = insetsOf(e, "insets");
        Size c = e.children().empty() ? Size{} : measure(e.children()[0], maxW - p.left - p.right);
        return {c.w + p.left + p.right, c.h + p.top + p.bottom};
      }
      case Kind::SizedBox: {
        // A fixed width is also the limit for the child, so text inside wraps at it.
        Size c = e.children().empty() ? Size{} : measure(e.children()[0], optNum(e, "width").value_or(maxW));
        return {optNum(e, "width").value_or(c.w), optNum(e, "height").value_or(c.h)};
      }
      case Kind::Center: {
        Size c = e.children().empty() ? Size{} : measure(e.children()[0], maxW);
        // Claims the full width, since paint() centres the child within it, but only the child's
        // height.
        return {maxW, c.h};
      }
      // These add no size of their own: sharing and placing are done by the parent row or stack,
      // and opacity matters only when painting.
      case Kind::Expanded:
      case Kind::Opacity:
      case Kind::Positioned:
        return e.children().empty() ? Size{} : measure(e.children()[0], maxW);
      case Kind::Divider: {
        const Insets m = insetsOf(e, "margin");
        return {maxW, num(e, "thickness", 1) + m.top + m.bottom};
      }
      case Kind::Text: {
        const auto t = layoutText(e, fonts_, maxW);
        return {t.width, t.height};
      }
      case Kind::Icon: {
        const double s = num(e, "size", 20);
        return {s, s};
      }
      case Kind::Image: return imageSize(e);
      case Kind::Column: return measureFlex(e, maxW, true);
      case Kind::Row: return measureFlex(e, maxW, false);
      case Kind::Stack: {
        Size s;
        // Positioned children are left out, so they can overlap or overhang the others without
        // enlarging the stack.
        for (const auto& c : e.children()) {
          if (c.kind() == Kind::Positioned) continue;
          const Size cs = measure(c, maxW);
          s.w = std::max(s.w, cs.w), s.h = std::max(s.h, cs.h);
        }
        return s;
      }
      default: return {};
    }
  }

  // r is the element's outer rectangle in layout units, as measure() counts it, so margins are
  // taken off here and not by the parent.
  void paint(const Element& e, Canvas& canvas, const Rect& r) {
    switch (e.kind()) {
      case Kind::Container: paintContainer(e, canvas, r); break;
      case Kind::Padding: {
        const Insets p = insetsOf(e, "insets");
        if (!e.children().empty()) {
          paint(e.children()[0], canvas, {r.x + p.left, r.y + p.top, r.w - p.left - p.right, r.h - p.top - p.bottom});
        }
        break;
      }
      case Kind::SizedBox:
      case Kind::Expanded:
      case Kind::Positioned:
        if (!e.children().empty()) paint(e.children()[0], canvas, r);
        break;
      case Kind::Opacity: {
        // Saved and restored around the child so that siblings are unaffected. Nested values
        // multiply: 0.5 inside 0.5 paints at 0.25.
        const double before = canvas.alpha_;
        canvas.alpha_ *= std::clamp(num(e, "value", 1), 0.0, 1.0);
        if (!e.children().empty()) paint(e.children()[0], canvas, r);
        canvas.alpha_ = before;
        break;
      }
      case Kind::Center: {
        if (e.children().empty()) break;
        const Size c = measure(e.children()[0], r.w);
        paint(e.children()[0], canvas, {r.x + (r.w - c.w) / 2, r.y + (r.h - c.h) / 2, c.w, c.h});
        break;
      }
      case Kind::Divider: {
        const Insets m = insetsOf(e, "margin");
        const Color c = colorProp(e, "color", 0x1F000000);
        canvas.roundRect({r.x + m.left, r.y + m.top, r.w - m.left - m.right, num(e, "thickness", 1)}, {},
                         [c](double, double) { return c; });
        break;
      }
      case Kind::Text: paintText(e, canvas, r); break;
      case Kind::Icon: {
        // Icons are the renderer's drawings; the picture marks their place with a dot of their colour.
        const double s = num(e, "size", 20);
        const Color c = colorProp(e, "color", 0xFF999999);
        canvas.roundRect({r.x + s * 0.2, r.y + s * 0.2, s * 0.6, s * 0.6}, Corners::all(s * 0.15),
                         [c](double, double) { return c; });
        break;
      }
      case Kind::Image: {
        // A picture that cannot be decoded paints nothing, though its given width and height still
        // hold their place in the layout.
        if (const Rgba* img = decoded(e)) {
          const Size s = imageSize(e);
          // Centred across but kept at the top when the rectangle is larger than the picture.
          canvas.picture(*img, {r.x + (r.w - s.w) / 2, r.y, s.w, s.h});
        }
        break;
      }
      case Kind::Column: paintFlex(e, canvas, r, true); break;
      case Kind::Row: paintFlex(e, canvas, r, false); break;
      case Kind::Stack:
        // Painted in list order, so later children cover earlier ones.
        for (const auto& c : e.children()) {
          if (c.kind() == Kind::Positioned) {
            const double left = optNum(c, "left").value_or(0), top = optNum(c, "top").value_or(0);
            // Without a width of its own, a positioned child may use what remains to the right of
            // its left offset.
            const Size cs = measure(c, optNum(c, "width").value_or(r.w - left));
            paint(c, canvas, {r.x + left, r.y + top, optNum(c, "width").value_or(cs.w), optNum(c, "height").value_or(cs.h)});
          } else {
            paint(c, canvas, r);
          }
        }
        break;
      default: break;
    }
  }

 private:
  // Each picture is decoded once per painting, however often the layout asks.
  const Rgba* decoded(const Element& e) {
    // The serialised source list is the key, so elements with equal sources share one decoding.
    // Failures are cached as well, and map entries do not move, so returned pointers stay valid as
    // others are added.
    const std::string key = e.has("src") ? e.props()["src"].dump() : std::string();
    auto it = images_.find(key);
    if (it == images_.end()) it = images_.emplace(key, decodeSource(e, o_)).first;
    return it->second ? &*it->second : nullptr;
  }

  Size imageSize(const Element& e) {
    // With both sides given the image is not decoded at all. With one, the other follows the
    // proportions: a 200 by 100 picture at width 50 is 25 high. With none, its pixel size is taken
    // as layout units.
    auto w = optNum(e, "width"), h = optNum(e, "height");
    if (w && h) return {*w, *h};
    const Rgba* known = decoded(e);
    if (!known || known->w == 0 || known->h == 0) return {w.value_or(0), h.value_or(0)};
    if (w) return {*w, *w * known->h / known->w};
    if (h) return {*h * known->w / known->h, *h};
    return {static_cast<double>(known->w), static_cast<double>(known->h)};
  }

  double mainGap(const Element& flex) { return num(flex, "gap", 0); }

  // Sums children along the main axis and takes the largest across it. A row does this in two
  // steps, as its expanded children can be measured only once the fixed ones have shown how much
  // width is left.
  Size measureFlex(const Element& e, double maxW, bool vertical) {
    const double g = mainGap(e);
    Size s;
    double fixed = 0;
    int flexCount = 0;
    const auto& kids = e.children();
    for (std::size_t i = 0; i < kids.size(); ++i) {
      const auto& c = kids[i];
      // The expression picks the running total of the main axis: height for a column, used width
      // for a row.
      if (i > 0) (vertical ? s.h : fixed) += g;
      if (isGap(c)) {
        (vertical ? s.h : fixed) += num(c, "gap");
        continue;
      }
      if (!vertical && c.kind() == Kind::Expanded) {
        ++flexCount;
        continue;
      }
      // Each fixed child of a row is offered only what those before it left over, so order affects
      // wrapping.
      const Size cs = measure(c, vertical ? maxW : std::max(0.0, maxW - fixed));
      if (vertical) s.h += cs.h, s.w = std::max(s.w, cs.w);
      else fixed += cs.w, s.h = std::max(s.h, cs.h);
    }
    if (!vertical) {
      s.w = fixed;
      if (flexCount > 0) {
        // With maxW 300 and 100 already used, two expanded children get 100 each. They are
        // measured at that share because it decides how their text wraps, and so the row's height.
        const double each = std::max(0.0, maxW - fixed) / flexCount;
        for (const auto& c : kids) {
          if (c.kind() == Kind::Expanded) s.h = std::max(s.h, measure(c, each).h);
        }
        s.w = maxW;
      }
    }
    if (vertical && str(e, "cross") == "stretch") s.w = maxW;
    return s;
  }

  // Repeats the sizing of measureFlex() for the rectangle actually given, then places the
  // children. A change to gaps or shares in one of the two must be made in the other as well.
  void paintFlex(const Element& e, Canvas& canvas, const Rect& r, bool vertical) {
    const double g = mainGap(e);
    const auto& kids = e.children();
    const std::string cross = e.has("cross") ? str(e, "cross") : "center";
    // Sizes along the main axis; expanded children share what is left in a row.
    std::vector<Size> sizes(kids.size());
    double used = 0;
    int flexCount = 0;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (i > 0) used += g;
      const auto& c = kids[i];
      if (isGap(c)) {
        sizes[i] = vertical ? Size{0, num(c, "gap")} : Size{num(c, "gap"), 0};
      } else if (!vertical && c.kind() == Kind::Expanded) {
        ++flexCount;
        // Skips adding to used: the share is not known until all fixed children have been counted.
        continue;
      } else {
        sizes[i] = measure(c, vertical ? r.w : std::max(0.0, r.w - used));
      }
      used += vertical ? sizes[i].h : sizes[i].w;
    }
    if (flexCount > 0) {
      const double each = std::max(0.0, r.w - used) / flexCount;
      for (std::size_t i = 0; i < kids.size(); ++i) {
        if (kids[i].kind() == Kind::Expanded) sizes[i] = {each, measure(kids[i], each).h};
      }
      // Expanded children take up the rest of the row, so no free space is left for "main" to
      // distribute.
      used = r.w;
    }
    const std::string main = str(e, "main");
    double pos = 0;
    const double space = (vertical ? r.h : r.w) - used;
    double between = 0;
    if (main == "center") pos = space / 2;
    if (main == "end") pos = space;
    // Free space goes between neighbours on top of the normal gap: 300 wide with 180 used and
    // three children adds 60 at each of the two joints. Gap elements count as children here.
    if (main == "between" && kids.size() > 1) between = space / static_cast<double>(kids.size() - 1);
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (i > 0) pos += g + between;
      const Size s = sizes[i];
      if (vertical) {
        // Stretch hands the child the full width in place of its measured one; otherwise it keeps
        // its size and cross only moves it.
        const double w = cross == "stretch" ? r.w : s.w;
        const double x = cross == "stretch" || cross == "start" ? 0 : cross == "end" ? r.w - w : (r.w - w) / 2;
        paint(kids[i], canvas, {r.x + x, r.y + pos, w, s.h});
        pos += s.h;
      } else {
        const double h = cross == "stretch" ? r.h : s.h;
        const double y = cross == "stretch" || cross == "start" ? 0 : cross == "end" ? r.h - h : (r.h - h) / 2;
        paint(kids[i], canvas, {r.x + pos, r.y + y, s.w, h});
        pos += s.w;
      }
    }
  }

  // Paints from back to front: gradient or fill, then border, then the child. A gradient takes
  // precedence over a fill.
  void paintContainer(const Element& e, Canvas& canvas, const Rect& outer) {
    const Insets m = insetsOf(e, "margin"), p = insetsOf(e, "padding");
    const Rect r{outer.x + m.left, outer.y + m.top, outer.w - m.left - m.right, outer.h - m.top - m.bottom};
    Corners corners = cornersOf(e);
    if (e.prop("circle", false)) corners = Corners::all(std::min(r.w, r.h) / 2);
    const double s = canvas.scale_;
    if (e.has("gradient")) {
      const Json& g = e.props()["gradient"];
      const Color from = colorOf(g.value("from", Json()), 0), to = colorOf(g.value("to", Json()), 0);
      const double angle = g.value("angle", 135.0) * std::numbers::pi / 180;
      // Angles run clockwise from straight up, with y growing downwards: 90 points right and the
      // default 135 to the lower right.
      const double dx = std::sin(angle), dy = -std::cos(angle);
      const double cx = (r.x + r.w / 2) * s, cy = (r.y + r.h / 2) * s;
      // Half the box's extent along the gradient direction, so the colours reach their ends
      // exactly at the box's edge or corners. At 90 degrees a box 100 wide gives 50 times the
      // scale.
      const double half = (std::abs(r.w * dx) + std::abs(r.h * dy)) * s / 2;
      canvas.roundRect(r, corners, [=](double px, double py) {
        const double t = std::clamp(((px - cx) * dx + (py - cy) * dy) / (2 * half) + 0.5, 0.0, 1.0);
        auto mix = [t](Color a, Color b, int shift) {
          // Mixes one 8-bit channel and puts it back in its place. Alpha is mixed like the others,
          // so a gradient can fade out.
          return static_cast<Color>(std::lround(((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t)) << shift;
        };
        return mix(from, to, 24) | mix(from, to, 16) | mix(from, to, 8) | mix(from, to, 0);
      });
    } else if (e.has("fill")) {
      const Color c = colorProp(e, "fill", 0);
      canvas.roundRect(r, corners, [c](double, double) { return c; });
    }
    if (e.has("border")) {
      const Json& b = e.props()["border"];
      const Color c = colorOf(b.value("color", Json()), 0);
      const double width = b.value("width", 1.0);
      canvas.roundRect(r, corners, [c](double, double) { return c; }, std::max(width, 0.0));
    }
    if (!e.children().empty()) {
      const Rect inner{r.x + p.left, r.y + p.top, r.w - p.left - p.right, r.h - p.top - p.bottom};
      const auto& child = e.children()[0];
      const Size cs = measure(child, inner.w);
      const std::string align = str(e, "align");
      // Rows and columns get the whole inner width, so their own main and cross settings have room
      // to work. Other children keep their measured width, and centring uses the measured width
      // for both.
      Rect at{inner.x, inner.y, child.kind() == Kind::Column || child.kind() == Kind::Row ? inner.w : cs.w, cs.h};
      if (align == "center") at = {inner.x + (inner.w - cs.w) / 2, inner.y + (inner.h - cs.h) / 2, cs.w, cs.h};
      if (child.kind() == Kind::Column || child.kind() == Kind::Row) at.w = align == "center" ? cs.w : inner.w;
      paint(child, canvas, at);
    }
  }

  void paintText(const Element& e, Canvas& canvas, const Rect& r) {
    // Lays the text out again at the width received, at least 1 so that an empty rectangle still
    // has a positive limit.
    const auto t = layoutText(e, fonts_, std::max(r.w, 1.0));
    const Font& f = fonts_.of(static_cast<int>(num(e, "weight", 400)));
    const Color c = colorProp(e, "color", 0xFF000000);
    const float unit = stbtt_ScaleForMappingEmToPixels(&f.info, static_cast<float>(t.size));
    // The font's descent is negative below the baseline, so the sign is turned to make both
    // distances positive.
    const double ascent = f.ascent * unit, descent = -f.descent * unit;
    const std::string align = str(e, "align");
    double y = r.y;
    for (const auto& line : t.lines) {
      // Each line is aligned by its own width, not by that of the widest line.
      const double w = lineWidth(f, t.size, line);
      double x = r.x;
      if (align == "center") x += (r.w - w) / 2;
      if (align == "right") x += r.w - w;
      // Spare line height is split evenly above and below. With a line height of 18.9, ascent 12
      // and descent 3, the baseline lies 1.95 + 12 = 13.95 below the line's top.
      const double baseline = y + (t.lineHeight - (ascent + descent)) / 2 + ascent;
      for (auto cp : line) {
        canvas.glyph(f, t.size, cp, x, baseline, c);
        x += advance(f, t.size, cp);
      }
      y += t.lineHeight;
    }
  }

  // Held by reference, so the options must outlive the painter.
  const PaintOptions& o_;
  Fonts fonts_;
  std::map<std::string, std::optional<Rgba>> images_;
};

}  // namespace

// Width of the text as a single line, without wrapping and with the system fonts only. Gives
// nullopt if none can be loaded, which differs from the 0 of an empty text.
std::optional<double> textWidth(const std::string& text, double size, int weight) {
  const auto font = fontFor(systemFonts(weight >= 600));
  if (!font) return std::nullopt;
  return lineWidth(*font, size, codepoints(text));
}

// Returns nullopt when no font can be loaded or the measured size is out of range, so a picture
// that is returned has at least one pixel each way for a positive scale.
std::optional<Picture> paint(const Element& root, const PaintOptions& options) {
  Fonts fonts;
  if (!options.fonts.empty()) {
    fonts.regular = fontFor(options.fonts);
    // A caller's own font list names no bold face, so every weight uses the same one.
    fonts.bold = fonts.regular;
  } else {
    fonts.regular = fontFor(systemFonts(false));
    fonts.bold = fontFor(systemFonts(true));
  }
  if (!fonts.regular) return std::nullopt;
  if (!fonts.bold) fonts.bold = fonts.regular;
  Painter painter(options, fonts);
  const Size size = painter.measure(root, options.width);
  // The limit applies to layout units, before scaling, so the buffer may be larger than 4000
  // pixels a side.
  if (size.w <= 0 || size.h <= 0 || size.w > 4000 || size.h > 4000) return std::nullopt;
  // Rounded up so that the last partly used pixel is kept: 33.3 at scale 1.5 is 49.95 and gives
  // 50.
  const int w = static_cast<int>(std::ceil(size.w * options.scale));
  const int h = static_cast<int>(std::ceil(size.h * options.scale));
  Canvas canvas(w, h, options.scale, options.background);
  painter.paint(root, canvas, {0, 0, size.w, size.h});
  return Picture{w, h, std::move(canvas.px_)};
}

// Encodes the painted picture as PNG; empty bytes mean that paint() produced none.
core::crypto::Bytes paintPng(const Element& root, const PaintOptions& options) {
  auto picture = paint(root, options);
  if (!picture) return {};
  api::RgbImage image{picture->width, picture->height, std::move(picture->rgb)};
  return api::encodePng(image);
}

}  // namespace zvk::ui::paint
