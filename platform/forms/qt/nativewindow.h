#pragma once

class QWidget;

namespace forms {

// Asks the window system to show no taskbar button for the top-level window
// `window`, and gives it an empty caption. Call before the window is first
// shown. Only X11 takes either; elsewhere this does nothing.
void prepareTopLevelWindow(QWidget &window);

} // namespace forms
