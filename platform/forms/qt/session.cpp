#include "session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace forms {

namespace {

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// The bus a desktop session with a per-user bus offers in the runtime folder,
// which libdbus uses when no address is given.
bool hasUserBus()
{
    const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (!runtimeDir || !*runtimeDir)
        return false;
    const std::string path = std::string(runtimeDir) + "/bus";
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

} // namespace

void prepareSession()
{
    // Only X11 lets the window ask for no taskbar button and leave its place
    // to the window manager, so X11 wherever an X server is reachable, as
    // XWayland makes one in a Wayland session. Without one, natively on
    // Wayland: Qt tries the platforms in the order given. A platform the user
    // names is used as named.
    if (!isSet("QT_QPA_PLATFORM")) {
        const bool wayland = isSet("WAYLAND_DISPLAY");
        if (isSet("DISPLAY"))
            ::setenv("QT_QPA_PLATFORM", wayland ? "xcb;wayland" : "xcb", 1);
        else if (wayland)
            ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    }

    // Qt's accessibility bridge connects to the session bus as it starts. In
    // an X session without a bus, libdbus would launch one for it, writing
    // into the home folder and leaving the bus running after the program
    // ends; an address no bus answers at keeps it from doing so. A bus the
    // session gives is used as given.
    if (!isSet("DBUS_SESSION_BUS_ADDRESS") && !hasUserBus())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace forms
