#include "model.h"

namespace forms {

KeyAction keyAction(Key key, KeyModifiers modifiers, std::optional<Kind> focused, bool autoRepeat)
{
    switch (key) {
    case Key::Tab:
        // With Ctrl or Alt, Tab is the system's (switching windows) and
        // moves nothing here.
        if (modifiers.control || modifiers.alt)
            return KeyAction::UsedUp;
        return modifiers.shift ? KeyAction::FocusPrevious : KeyAction::FocusNext;
    case Key::Enter:
        // Enter presses the focused push button at once, as Space does on
        // release; held down, it does not repeat.
        if (focused != Kind::PushButton)
            return KeyAction::None;
        return autoRepeat ? KeyAction::UsedUp : KeyAction::Click;
    case Key::Space:
    case Key::Other:
        break;
    }
    return KeyAction::None;
}

MouseArgs mouseArgs(double x, double y, const Rect &target, int buttons, int shift)
{
    MouseArgs args;
    args.button = buttons;
    args.shift = shift;
    args.x = float((x - target.x) * kTwipsPerPixel);
    args.y = float((y - target.y) * kTwipsPerPixel);
    return args;
}

} // namespace forms
