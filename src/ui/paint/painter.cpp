#include "ui/paint/painter.h"

namespace zvk::ui::paint {

std::optional<Picture> paint(const Element&, const PaintOptions&) { return std::nullopt; }

core::crypto::Bytes paintPng(const Element&, const PaintOptions&) { return {}; }

}  // namespace zvk::ui::paint
