#pragma once

// The pictures that a window description names by path, as resources of
// pratlux.exe: the program names its built-in pictures the same way on every
// platform, and here they are compiled in by the resource script.

#include "resources.h"

#include <string_view>

namespace win32 {

inline constexpr int ProgramIconResource = 1;

// The resource number of the built-in picture at `path`, or 0 for a path
// the executable holds nothing under.
constexpr int resourceOfPicture(std::string_view path)
{
    if (path == ":/pratlux/about.jpg")
        return PRATLUX_RESOURCE_ABOUT_PICTURE;
    if (path == ":/pratlux/pratlux.ico")
        return ProgramIconResource;
    return 0;
}

} // namespace win32
