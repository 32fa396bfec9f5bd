#pragma once

// The Qt resources of the pictures built into the Linux executable, named by
// the numbers that the window description gives them (forms::PictureId).
namespace assets {
// The credits picture as its pixels (forms/qt/pixelfile.h).
inline constexpr const char *AboutPicture = ":/pictures/101.pixels";
inline constexpr const char *ProgramIcon = ":/pictures/1.ico";
}
