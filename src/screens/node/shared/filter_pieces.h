// Pieces of the node filter sheet that every node picker draws the same way:
// the grey, faded prefix of an unselected chip and the small flag of a
// country chip.
#pragma once

#include <string>

#include "ui/element/widgets.h"

namespace zvk::screens {

// The element at 90 % opacity in grey tones (each channel the luminance
// 0.2126 R + 0.7152 G + 0.0722 B).
ui::Element buildUnselectedFilterPrefix(ui::Element element);
// A 16 x 16 flag with corners of 3 for a flag code or image address.
ui::Element filterCountryFlag(const std::string& imageUrl);

}  // namespace zvk::screens
