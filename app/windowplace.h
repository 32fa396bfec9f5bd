#pragma once

// Where a control of the window lies, read from the window's description:
// for tests and scripts that point at controls by name.

#include "forms/rules.h"

#include <optional>
#include <string_view>

// The control's rectangle in the window's inside, through the picture boxes
// that hold it; nothing for a name the window does not have. A picture box
// sized to its picture keeps the size its description gives.
std::optional<forms::Rect> windowPlace(std::string_view name);
