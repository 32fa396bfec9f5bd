#pragma once

// Declared system functions, bound by library and function name at their
// first call.

#include "syslib.h"

namespace forms {

using SystemProc = syslib::Proc;

// The entry point `function` of `library`; raises run-time error 53 for a
// library that does not exist and 453 for a function it does not export.
SystemProc bindSystemFunction(const char *library, const char *function);

// A declared system function: bound at its first call, and bound for good
// once that succeeded.
template <typename Signature>
class SystemFunction;

template <typename R, typename... Args>
class SystemFunction<R(Args...)> {
public:
    using Pointer = R (*)(Args...);

    constexpr SystemFunction(const char *library, const char *function)
        : m_library(library), m_function(function) {}

    R operator()(Args... args)
    {
        if (!m_bound)
            m_bound = reinterpret_cast<Pointer>(bindSystemFunction(m_library, m_function));
        return m_bound(args...);
    }

    bool isBound() const { return m_bound != nullptr; }

private:
    const char *m_library;
    const char *m_function;
    Pointer m_bound = nullptr;
};

} // namespace forms
