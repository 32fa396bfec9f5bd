#pragma once

// The forms runtime's rules that no toolkit decides: where a control lies,
// which one takes the mouse, the keyboard focus order, handler names and the
// text of the run-time error report. Both faces of the runtime build on them.

#include "description.h"
#include "picturesize.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

struct Point {
    int x = 0;
    int y = 0;
};

// A rectangle in device-independent pixels.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    bool contains(const Rect &r) const
    {
        return r.x >= x && r.y >= y && r.x + r.width <= x + width && r.y + r.height <= y + height;
    }
    friend bool operator==(const Rect &, const Rect &) = default;
};

enum class Event { Click, MouseMove };

// The arguments of a mouse event: button and shift state as bit sets
// (1 left, 2 right, 4 middle; 1 shift, 2 ctrl, 4 alt) and the position in
// twips from the control's top-left corner.
struct MouseArgs {
    int button = 0;
    int shift = 0;
    float x = 0;
    float y = 0;
};

// The rectangle of a control as its description places it, in its
// container's inside.
constexpr Rect pixelRect(const ControlDesc &desc)
{
    return {toPixels(desc.left), toPixels(desc.top), toPixels(desc.width), toPixels(desc.height)};
}

// The bands that a border `width` pixels wide, centred on the edge of
// `rect`, covers: top, bottom, left, right; one band where the border fills
// the whole shape.
std::vector<Rect> borderBands(const Rect &rect, int width);
// The rectangle whose edge such a border's outer edge is.
Rect borderOuter(const Rect &rect, int width);
// The bands of a border `width` pixels wide inside the edge of `outer`.
std::vector<Rect> bandsInside(const Rect &outer, int width);

// The rectangle a windowless control can paint in, in its container's
// inside: a wide shape border reaches past the shape, and the accents of an
// auto-sized label above its box.
Rect paintBounds(const ControlDesc &desc, const Rect &bounds);

// The width of a picture box's border: 2 for the sunken 3-D edge, 1 for a
// flat line, 0 for none.
int borderWidth(const ControlDesc &pictureBox);

// Where a picture box lies once its picture is known: an auto-sized box
// takes its picture's size inside its border, whatever size the description
// gives it; any other box keeps `bounds`.
Rect pictureBoxBounds(const ControlDesc &pictureBox, const Rect &bounds, const PictureSize &picture);

// What every face keeps of a control: its description, where it lies (its
// rectangle, auto-sized where the description asks) and whether it is shown.
class ControlState {
public:
    explicit ControlState(const ControlDesc &desc) : m_desc(desc), m_bounds(pixelRect(desc)), m_visible(desc.visible) {}
    // A control is one entry of the description: it is never copied.
    ControlState(const ControlState &) = delete;
    ControlState &operator=(const ControlState &) = delete;

    const ControlDesc &desc() const { return m_desc; }
    Kind kind() const { return m_desc.kind; }
    const Rect &bounds() const { return m_bounds; }
    bool isVisible() const { return m_visible; }

protected:
    void setBounds(const Rect &bounds) { m_bounds = bounds; }
    void setVisibleState(bool visible) { m_visible = visible; }

private:
    const ControlDesc &m_desc;
    Rect m_bounds;
    bool m_visible;
};

// What each face defines: the window (Form), the surfaces that hold
// controls (Container: the inside of the window and of each picture box) and
// the controls (Control, a ContainedControl of its Container).
class Form;
class Container;
class Control;

// A control as a face holds it: its state, and the face's container (the
// inside of the window or of a picture box) that it lies in.
template <typename Container>
class ContainedControl : public ControlState {
public:
    ContainedControl(const ControlDesc &desc, Container &container) : ControlState(desc), m_container(container) {}

    Container &container() const { return m_container; }
    // The form that the control's container belongs to.
    auto &form() const { return m_container.form(); }

protected:
    Container &m_container;
};

// Labels and images take the mouse over their whole rectangle; shapes never.
constexpr bool takesMouseWindowless(Kind k)
{
    return k == Kind::Label || k == Kind::Image;
}

// The top-most visible windowless control at `p` of a container's children
// (top-most first, held by pointers of any kind), or null: the mouse follows
// the drawing.
template <typename Children>
auto windowlessAt(const Children &children, Point p) -> decltype(&**std::begin(children))
{
    for (const auto &c : children) {
        if (takesMouseWindowless(c->kind()) && c->isVisible() && c->bounds().contains(p))
            return &*c;
    }
    return nullptr;
}

// Whether the windowed control `index` of a container's children (top-most
// first) lies wholly under a visible windowed control listed before it, so
// that nothing of it shows while that one stays where it is.
template <typename C>
bool isCovered(const std::vector<std::unique_ptr<C>> &children, size_t index)
{
    const C &control = *children[index];
    if (!isWindowed(control.kind()))
        return false;
    for (size_t above = 0; above < index; ++above) {
        const C &c = *children[above];
        if (isWindowed(c.kind()) && c.isVisible() && c.bounds().contains(control.bounds()))
            return true;
    }
    return false;
}

// The focusable controls (push buttons and picture boxes) in increasing tab
// index; equal indexes keep the order in which the description lists them.
template <typename C>
std::vector<C *> tabOrder(const std::vector<C *> &inDescriptionOrder)
{
    std::vector<C *> order;
    for (C *c : inDescriptionOrder) {
        if (isWindowed(c->kind()))
            order.push_back(c);
    }
    std::stable_sort(order.begin(), order.end(), [](const C *a, const C *b) {
        return a->desc().tabIndex.value_or(INT32_MAX) < b->desc().tabIndex.value_or(INT32_MAX);
    });
    return order;
}

// "<control>_<event>", the name a handler is bound by.
std::string handlerName(std::string_view control, Event event);

// The control of `desc` that handler `name` belongs to, if it names an event
// that control raises (Click or MouseMove; shapes raise none); otherwise
// throws std::invalid_argument, for a mistyped name would never run.
const ControlDesc &controlOfHandler(const FormDesc &desc, std::string_view name);

// The standard run-time error report's text.
std::string runtimeErrorText(int number, std::string_view description);

} // namespace forms
