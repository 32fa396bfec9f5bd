#include "nativewindow.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace forms {

namespace {

enum Atom { NetWmState, NetWmStateSkipTaskbar, NetWmName, Utf8String, AtomCount };
constexpr std::array<const char *, AtomCount> atomNames = {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR",
                                                           "_NET_WM_NAME", "UTF8_STRING"};

// All the atoms in one round trip to the X server.
std::array<xcb_atom_t, AtomCount> internAtoms(xcb_connection_t *connection)
{
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(connection, false, uint16_t(qstrlen(atomNames[i])), atomNames[i]);
    std::array<xcb_atom_t, AtomCount> atoms;
    for (int i = 0; i < AtomCount; ++i) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

} // namespace

void prepareTopLevelWindow(QWidget &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = xcb_window_t(window.winId());
    const std::array<xcb_atom_t, AtomCount> atoms = internAtoms(connection);

    // Qt merges its own states into _NET_WM_STATE when it maps the window, so
    // a state set on the unmapped window stays.
    if (atoms[NetWmState] != XCB_ATOM_NONE && atoms[NetWmStateSkipTaskbar] != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, atoms[NetWmState], XCB_ATOM_ATOM, 32, 1,
                            &atoms[NetWmStateSkipTaskbar]);

    // Qt names a window whose title is empty after the application, which
    // task switchers would then show; this caption is empty. WM_CLASS, which
    // docks match to the desktop entry, stays as Qt sets it.
    if (atoms[NetWmName] != XCB_ATOM_NONE && atoms[Utf8String] != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atoms[NetWmName], atoms[Utf8String], 8, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
}

} // namespace forms
