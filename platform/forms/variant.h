#pragma once

// A value of any kind, as the window's public operations take their
// arguments: empty, a number, a truth value or text.

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>

namespace forms {

class Variant {
public:
    Variant() = default;
    Variant(const char *text) : m_value(std::string(text)) {}
    Variant(std::string text) : m_value(std::move(text)) {}
    Variant(std::int32_t number) : m_value(number) {}
    Variant(double number) : m_value(number) {}
    Variant(bool truth) : m_value(truth) {}

    // The value as text: empty is "", truth is "True" or "False", numbers
    // in their shortest decimal form.
    std::string toText() const
    {
        struct Text {
            std::string operator()(std::monostate) const { return {}; }
            std::string operator()(const std::string &s) const { return s; }
            std::string operator()(std::int32_t n) const { return std::to_string(n); }
            std::string operator()(bool b) const { return b ? "True" : "False"; }
            std::string operator()(double d) const
            {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.15g", d);
                return buffer;
            }
        };
        return std::visit(Text{}, m_value);
    }

private:
    std::variant<std::monostate, std::string, std::int32_t, double, bool> m_value;
};

} // namespace forms
