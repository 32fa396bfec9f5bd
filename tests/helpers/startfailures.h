#pragma once

// The failures startfailure makes while its window is prepared and built,
// and the report each ends in, the same on both builds.

struct StartFailure {
    const char *name;
    const char *failure;  // startfailure's argument
    const char *report;   // the report's title and text, each ended by a new line
};

inline constexpr StartFailure startFailures[] = {
    {"handler for nothing", "bind", "Pratlux\nRun-time error '1004':\n\nno event of the window is named Command9_Click\n"},
    {"missing control", "control", "Pratlux\nRun-time error '424':\n\nObject required\n"},
    {"out of memory on the preparing thread", "preparing", "Pratlux\nRun-time error '7':\n\nOut of memory\n"},
};
