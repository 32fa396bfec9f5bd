#pragma once

namespace forms {

// Settles what the program takes from the desktop session before Qt starts:
// which of Qt's platforms it runs on, and that no D-Bus session bus is
// launched for it where the session has none. Both are environment variables
// that Qt and libdbus read, so this runs before the QApplication is made and
// before any other thread starts.
void prepareSession();

} // namespace forms
