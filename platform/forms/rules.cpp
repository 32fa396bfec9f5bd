#include "rules.h"

#include <stdexcept>

namespace forms {

namespace {

const ControlDesc *find(const ChildList &children, std::string_view name)
{
    for (const ControlDesc &c : children) {
        if (name == c.name)
            return &c;
        if (const ControlDesc *inner = find(c.children, name))
            return inner;
    }
    return nullptr;
}

} // namespace

int borderWidth(const ControlDesc &pictureBox)
{
    if (pictureBox.borderStyle.value_or(BorderStyle::Solid) == BorderStyle::None)
        return 0;
    return pictureBox.appearance.value_or(Appearance::ThreeD) == Appearance::ThreeD ? 2 : 1;
}

std::string handlerName(std::string_view control, Event event)
{
    std::string name(control);
    name += event == Event::Click ? "_Click" : "_MouseMove";
    return name;
}

const ControlDesc &controlOfHandler(const FormDesc &desc, std::string_view name)
{
    const size_t separator = name.rfind('_');
    if (separator != std::string_view::npos && separator > 0) {
        const std::string_view event = name.substr(separator + 1);
        const ControlDesc *control = find(desc.children, name.substr(0, separator));
        if (control && control->kind != Kind::Shape && (event == "Click" || event == "MouseMove"))
            return *control;
    }
    throw std::invalid_argument("no event of the window is named " + std::string(name));
}

std::string runtimeErrorText(int number, std::string_view description)
{
    return "Run-time error '" + std::to_string(number) + "':\n\n" + std::string(description);
}

} // namespace forms
