// The runtime's toolkit part over Win32.

#include "paint.h"

#include "forms/runtime.h"

#include <windows.h>

namespace forms {

std::string toSystemNarrow(std::string_view utf8)
{
    // The ANSI code page: what the system's functions that take narrow text
    // read it in. A character it lacks becomes the code page's default one.
    const std::wstring wide = toWide(utf8);
    if (wide.empty())
        return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

namespace face {

std::string programFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return {};
    // The root keeps its separator: "C:\".
    const bool root = separator == 0 || (separator == 2 && path[1] == L':');
    path.resize(root ? separator + 1 : separator);
    return toUtf8(path);
}

void showRuntimeError(const std::string &title, const std::string &text)
{
    MessageBoxW(nullptr, toWide(text).c_str(), toWide(title).c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

namespace {

BOOL CALLBACK hideWindow(HWND window, LPARAM)
{
    ShowWindow(window, SW_HIDE);
    return TRUE;
}

} // namespace

void hideWindows()
{
    EnumThreadWindows(GetCurrentThreadId(), hideWindow, 0);
}

void exitEventLoop(int exitCode)
{
    PostQuitMessage(exitCode);
}

} // namespace face

} // namespace forms
