#pragma once

// The core's form model with no toolkit: controls that are their state
// alone, made for every entry of a description as a face makes its own.

#include "forms/model.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TestControl : public forms::ControlState {
public:
    using ControlState::ControlState;
    void setShown(bool shown) { setVisibleState(shown); }
};

// A control for every entry of a description, added to the model in the
// description's order (a picture box before what it holds); each
// container's controls are kept top-most first, as the mouse routing of
// that container takes them.
class TestForm {
public:
    using Controls = std::vector<std::unique_ptr<TestControl>>;

    // The description must outlive the form.
    explicit TestForm(const forms::FormDesc &desc) : m_model(desc) { make(desc.children, m_window); }

    forms::FormModel<TestControl> &model() { return m_model; }
    // The controls inside the window, or inside the picture box named `box`.
    const Controls &inside() const { return m_window; }
    const Controls &inside(std::string_view box) const { return m_boxes.at(std::string(box)); }

private:
    void make(forms::ChildList children, Controls &into)
    {
        for (const forms::ControlDesc &desc : children) {
            into.push_back(std::make_unique<TestControl>(desc));
            m_model.add(*into.back());
            if (desc.children.count > 0)
                make(desc.children, m_boxes[desc.name]);
        }
    }

    forms::FormModel<TestControl> m_model;
    Controls m_window;
    std::map<std::string, Controls, std::less<>> m_boxes;
};

} // namespace testsupport
