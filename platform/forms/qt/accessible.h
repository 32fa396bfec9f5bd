#pragma once

// The window and its controls as assistive technology reaches them through
// Qt (over AT-SPI on Linux): interfaces translated from the core's accessible
// items (forms/accessibility.h), which name no role or text of their own.

namespace forms {

class Control;

// Makes Qt ask this face for the interfaces of its windows and controls. Qt
// asks only once assistive technology does, so this costs nothing until then.
void installAccessibleFactory();

// Tells assistive technology that a windowless control was shown or hidden;
// a windowed control's widget tells it itself.
void windowlessVisibilityChanged(const Control &control);

} // namespace forms
