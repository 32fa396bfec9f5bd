#pragma once

// The system's message, hit-test and sound flag values that the program
// passes to the window manager and the sound service, under the names the
// system gives them.

#include <cstdint>

inline constexpr std::uint32_t WM_NCLBUTTONDOWN = 0xA1;  // a left-button press outside the client area
inline constexpr std::uintptr_t HTCAPTION = 2;            // ... on the caption

inline constexpr std::uint32_t SND_SYNC = 0x0000;       // return when the sound has played
inline constexpr std::uint32_t SND_ASYNC = 0x0001;      // return at once, play in the background
inline constexpr std::uint32_t SND_NODEFAULT = 0x0002;  // no default sound for a name that names none
inline constexpr std::uint32_t SND_LOOP = 0x0008;       // repeat until the next request
