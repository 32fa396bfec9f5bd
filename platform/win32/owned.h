#pragma once

// Ownership of the system's handles: one small owning type per kind, each
// releasing its handle with the call that kind needs.

#include <windows.h>
#include <unknwn.h>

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
inline void deleteDc(HDC dc) { DeleteDC(dc); }
inline void removeFontResource(HANDLE font) { RemoveFontMemResourceEx(font); }
inline void releaseCom(IUnknown *object) { object->Release(); }
inline void closeHandle(HANDLE handle) { CloseHandle(handle); }

using OwnedFont = Owned<HFONT, deleteGdiObject>;
using OwnedBitmap = Owned<HBITMAP, deleteGdiObject>;
using OwnedDc = Owned<HDC, deleteDc>;
using OwnedFontResource = Owned<HANDLE, removeFontResource>;
using OwnedEvent = Owned<HANDLE, closeHandle>;

// A COM interface pointer, released once.
template <typename Interface>
using OwnedCom = Owned<Interface *, releaseCom>;

// Sets the event `event` when it goes.
class SetOnExit {
public:
    explicit SetOnExit(HANDLE event) : m_event(event) {}
    ~SetOnExit()
    {
        if (m_event)
            SetEvent(m_event);
    }
    SetOnExit(const SetOnExit &) = delete;
    SetOnExit &operator=(const SetOnExit &) = delete;

private:
    HANDLE m_event;
};

// Selects `object` into `dc` for its lifetime, then puts back what was there.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
    ~Selected() { SelectObject(m_dc, m_previous); }
    Selected(const Selected &) = delete;
    Selected &operator=(const Selected &) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// Keeps the state of `dc` (clipping, colours, mode) and restores it.
class SavedDc {
public:
    explicit SavedDc(HDC dc) : m_dc(dc), m_saved(SaveDC(dc)) {}
    ~SavedDc() { RestoreDC(m_dc, m_saved); }
    SavedDc(const SavedDc &) = delete;
    SavedDc &operator=(const SavedDc &) = delete;

private:
    HDC m_dc;
    int m_saved;
};

} // namespace win32
