// Paints an element tree to a picture without a browser: boxes with fills,
// gradients, borders and rounded corners, lines, images and text (Noto CJK
// through stb_truetype), laid out as the renderer page would lay out a
// simple column or row. What a picture of a screen part needs (the account
// card, the invitation poster); lists, fields and other controls are skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/bytes.h"
#include "ui/element/element.h"
#include "ui/element/widgets.h"

namespace zvk::ui::paint {

struct PaintOptions {
  // Device pixels per layout unit (3: three times the size).
  double scale = 3;
  // The width the root is laid out in when it sets none.
  double width = 360;
  // Under everything; the picture has no transparency.
  Color background = kWhite;
  // The bytes of an application picture ("assets/images/x.png"), or nullopt.
  std::function<std::optional<std::string>(const std::string& asset)> assets;
  // The font files, tried in order; empty: the system's Noto Sans CJK.
  std::vector<std::string> fonts;
};

struct Picture {
  int width = 0;   // pixels
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};

// One line of text in the system's Noto Sans CJK (the renderer page's first
// font), in layout units; nullopt where the font is not installed.
std::optional<double> textWidth(const std::string& text, double size, int weight = 400);

// nullopt when no font can be loaded or the tree has no size.
std::optional<Picture> paint(const Element& root, const PaintOptions& options = {});
// The picture as PNG; empty on failure.
core::crypto::Bytes paintPng(const Element& root, const PaintOptions& options = {});

}  // namespace zvk::ui::paint
