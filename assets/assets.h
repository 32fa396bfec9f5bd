#pragma once

// The Qt resources of the pictures built into the Linux executable, named by
// the numbers that the window description gives them (forms::PictureId).
namespace assets {
inline constexpr const char *AboutPicture = ":/pictures/101.jpg";
inline constexpr const char *ProgramIcon = ":/pictures/1.ico";
}
