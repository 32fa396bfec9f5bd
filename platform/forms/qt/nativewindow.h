#pragma once

class QWidget;

namespace forms {

// Asks the window system to show no taskbar button for the top-level window
// `window`. Call before the window is first shown.
void prepareToolWindow(QWidget &window);

} // namespace forms
