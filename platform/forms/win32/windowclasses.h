#pragma once

// The window classes of the forms runtime: one window procedure per class,
// each leaving the decisions to the form or the container it belongs to. A
// failure while a window handles a message ends the program with the
// run-time error report.

#include <windows.h>

namespace win32 {

inline constexpr wchar_t FormClass[] = L"PratluxForm";
inline constexpr wchar_t PictureBoxClass[] = L"PratluxPictureBox";
inline constexpr wchar_t PushButtonClass[] = L"PratluxPushButton";

// Registers the classes once per process.
void registerWindowClasses();

} // namespace win32
