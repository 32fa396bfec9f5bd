#pragma once

// Window manager calls: enough of user32 to move a window from the pointer.

#include "winapi.h"

namespace user32 {

using ::HTCAPTION;
using ::WM_NCLBUTTONDOWN;

// Releases the mouse capture held by a window of this program.
std::int32_t ReleaseCapture();

// Delivers a message to the window with native handle `hWnd`. Of the
// messages, only a left-button press on the caption (WM_NCLBUTTONDOWN with
// HTCAPTION) means something here: it starts the window system's
// interactive move of that window from the pointer.
std::intptr_t SendMessageA(std::uintptr_t hWnd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

} // namespace user32
