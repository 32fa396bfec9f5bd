#pragma once

// What assistive technology finds in a window: the window, named by the title
// it draws, and an item for each control a user can see or press, with its
// role, its name and its action. The items are derived here from the window
// description and the controls' state; each face only translates them into
// its platform's interfaces (AT-SPI through Qt, MSAA on Windows) and writes
// no name or role of its own.

#include "model.h"
#include "rules.h"
#include "style.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

enum class AccessibleRole { Window, PushButton, StaticText, Picture };

// The one action an item can have, by the name both platforms use for it.
inline constexpr const char *PressActionName = "Press";

// Text as a label or push button shows its caption: "&&" is one "&", and a
// lone "&" marks the next letter as the access key and is not shown.
std::string shownText(std::string_view caption);

// What a windowless control paints over the whole of its rectangle, hiding
// what lies beneath it: a shape with a solid fill or an opaque back, a label
// with an opaque back.
bool paintsOpaque(const ControlDesc &desc);

// One control as assistive technology sees it.
template <typename C>
struct AccessibleItem {
    // The control the item stands for.
    C *control = nullptr;
    AccessibleRole role = AccessibleRole::StaticText;
    std::string name;  // UTF-8
    // The control whose Click pressing the item raises (the one that takes
    // the mouse where the item lies), or null where the item has no action.
    C *pressTarget = nullptr;
    // The picture boxes the control lies in, innermost first: the item is
    // shown only while they are.
    std::vector<C *> holders;
};

// The accessible side of a window: its name and its items, in the window's
// tab order (the order its maker gave the controls, which reads the title
// bar first), items without a tab index last in description order. What is
// never seen (a label wholly under an opaque windowless control drawn above
// it) and what has nothing to say or do (shapes, images without a picture,
// picture boxes that show no picture) is left out; what such a picture box
// holds is not. Made when assistive technology first asks, after the
// window's handlers are bound; the model must outlive it.
template <typename C>
class AccessibleWindow {
public:
    explicit AccessibleWindow(const FormModel<C> &model) : m_model(model)
    {
        const FormDesc &desc = model.description();
        if (desc.titleLabel) {
            if (const C *title = model.find(desc.titleLabel))
                m_name = shownText(title->desc().caption);
        }
        addItems(desc.children, {});
        std::stable_sort(m_items.begin(), m_items.end(), [](const AccessibleItem<C> &a, const AccessibleItem<C> &b) {
            return a.control->desc().tabIndex.value_or(INT_MAX) < b.control->desc().tabIndex.value_or(INT_MAX);
        });
    }

    const std::string &name() const { return m_name; }
    const std::vector<AccessibleItem<C>> &items() const { return m_items; }

    // The item that stands for `control`, or null.
    const AccessibleItem<C> *itemOf(const C *control) const
    {
        const auto it = std::find_if(m_items.begin(), m_items.end(), [control](const AccessibleItem<C> &item) {
            return item.control == control;
        });
        return it == m_items.end() ? nullptr : &*it;
    }

    // Whether the item shows: its control and every picture box it lies in
    // are visible.
    static bool isShown(const AccessibleItem<C> &item)
    {
        return item.control->isVisible()
               && std::all_of(item.holders.begin(), item.holders.end(), [](const C *h) { return h->isVisible(); });
    }

    // Whether the item can take the keyboard focus: a windowed control.
    static bool isFocusable(const AccessibleItem<C> &item) { return isWindowed(item.control->kind()); }

    // Whether pressing the item does something now: it has an action and
    // shows, as the mouse could only press it then.
    static bool canPress(const AccessibleItem<C> &item) { return item.pressTarget && isShown(item); }

    // Presses the item as the mouse would: raises Click on its target, which
    // runs the handler in the runtime's dispatcher. False where pressing it
    // does nothing now.
    bool press(const AccessibleItem<C> &item) const
    {
        if (!canPress(item))
            return false;
        m_model.raise(*item.pressTarget, Event::Click);
        return true;
    }

private:
    void addItems(ChildList children, const std::vector<C *> &holders)
    {
        std::vector<C *> siblings;
        for (const ControlDesc &desc : children)
            siblings.push_back(&m_model.control(desc.name));
        for (size_t i = 0; i < siblings.size(); ++i) {
            C *control = siblings[i];
            AccessibleItem<C> item{.control = control, .holders = holders};
            switch (control->kind()) {
            case Kind::PushButton:
                item.role = AccessibleRole::PushButton;
                item.name = shownText(control->desc().caption);
                item.pressTarget = control;
                break;
            case Kind::PictureBox:
                if (control->desc().picture == PictureId::None) {
                    std::vector<C *> inner{control};
                    inner.insert(inner.end(), holders.begin(), holders.end());
                    addItems(control->desc().children, inner);
                    continue;
                }
                item.role = AccessibleRole::Picture;
                item.name = control->desc().accessibleName ? control->desc().accessibleName : "";
                item.pressTarget = m_model.isBound(*control, Event::Click) ? control : nullptr;
                break;
            case Kind::Label: {
                item.name = shownText(control->desc().caption);
                if (item.name.empty() || isUnderOpaque(siblings, i))
                    continue;
                // The label is pressed where its middle lies, by whichever
                // control takes the mouse there.
                const Rect &r = control->bounds();
                C *target = windowlessAt(siblings, Point{r.x + r.width / 2, r.y + r.height / 2});
                if (target && m_model.isBound(*target, Event::Click)) {
                    item.role = AccessibleRole::PushButton;
                    item.pressTarget = target;
                } else {
                    item.role = AccessibleRole::StaticText;
                }
                break;
            }
            case Kind::Image:
            case Kind::Shape:
                continue;
            }
            m_items.push_back(std::move(item));
        }
    }

    // Whether a visible windowless control that paints opaque, drawn above
    // sibling `index`, covers the whole of it.
    static bool isUnderOpaque(const std::vector<C *> &siblings, size_t index)
    {
        const C &control = *siblings[index];
        for (size_t above = 0; above < index; ++above) {
            const C &c = *siblings[above];
            if (!isWindowed(c.kind()) && c.isVisible() && paintsOpaque(c.desc()) && c.bounds().contains(control.bounds()))
                return true;
        }
        return false;
    }

    const FormModel<C> &m_model;
    std::string m_name;
    std::vector<AccessibleItem<C>> m_items;
};

} // namespace forms
