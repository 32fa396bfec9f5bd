#include "events.h"

#include "runtime.h"

namespace forms {

void EventTable::bind(std::string_view name, Handler handler)
{
    controlOfHandler(m_desc, name);
    m_handlers.insert_or_assign(std::string(name), std::move(handler));
}

std::vector<std::string> EventTable::names() const
{
    std::vector<std::string> names;
    for (const auto &entry : m_handlers)
        names.push_back(entry.first);
    return names;
}

bool EventTable::isBound(std::string_view control, Event event) const
{
    return m_handlers.find(handlerName(control, event)) != m_handlers.end();
}

void EventTable::raise(std::string_view control, Event event, const MouseArgs &args) const
{
    const auto it = m_handlers.find(handlerName(control, event));
    if (it == m_handlers.end())
        return;
    // A copy: the handler may rebind or end the program while it runs.
    const Handler handler = it->second;
    Runtime::instance().dispatch([&] { handler(args); });
}

} // namespace forms
