#pragma once

// The handlers of a window, bound by name, and the raising of its events.

#include "rules.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

class EventTable {
public:
    using Handler = std::function<void(const MouseArgs &)>;

    // The description must outlive the table.
    explicit EventTable(const FormDesc &desc) : m_desc(desc) {}

    // Binds a handler by its name, "<control>_<event>". A name that matches
    // no event of the window throws std::invalid_argument (controlOfHandler).
    void bind(std::string_view name, Handler handler);
    std::vector<std::string> names() const;
    // Whether a handler is bound to `event` of `control`.
    bool isBound(std::string_view control, Event event) const;

    // Runs the handler bound to `event` of `control`, if any, to its end in
    // the runtime's dispatcher.
    void raise(std::string_view control, Event event, const MouseArgs &args = {}) const;

private:
    const FormDesc &m_desc;
    std::map<std::string, Handler, std::less<>> m_handlers;
};

} // namespace forms
