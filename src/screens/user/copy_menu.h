// The long-press menu with its single item "复制", and the copy it makes.
#pragma once

#include <string>

#include "core/async/async.h"
#include "ui/page/runtime.h"

namespace zvk::screens {

// Opens the menu next to the element of that key; "复制" copies the text and
// toasts the tip (none when empty).
Task<void> offerCopyMenu(ui::Runtime* runtime, std::string anchorKey, std::string text, std::string tip);

}  // namespace zvk::screens
