#pragma once

// Ownership of the system's handles: one small owning type per kind, each
// releasing its handle with the call that kind needs.

#include <windows.h>

#include <utility>

namespace win32 {

template <typename Handle, auto Release, auto Null = Handle{}>
class Owned {
public:
    Owned() = default;
    explicit Owned(Handle handle) : m_handle(handle) {}
    ~Owned() { reset(); }
    Owned(Owned &&other) noexcept : m_handle(std::exchange(other.m_handle, Null)) {}
    Owned &operator=(Owned &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, Null);
        }
        return *this;
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != Null; }

    void reset(Handle handle = Null)
    {
        if (m_handle != Null)
            Release(m_handle);
        m_handle = handle;
    }

private:
    Handle m_handle = Null;
};

inline void deleteGdiObject(HGDIOBJ object) { DeleteObject(object); }
inline void removeFontResource(HANDLE font) { RemoveFontMemResourceEx(font); }

using OwnedFont = Owned<HFONT, deleteGdiObject>;
using OwnedFontResource = Owned<HANDLE, removeFontResource>;

} // namespace win32
