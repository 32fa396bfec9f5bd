#pragma once

// Resource paths of the pictures built into the executable.
namespace assets {
inline constexpr const char *AboutPicture = ":/pratlux/about.jpg";
inline constexpr const char *ProgramIcon = ":/pratlux/pratlux.ico";
}
