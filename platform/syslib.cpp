#include "syslib.h"

#include "user32.h"
#include "winmm.h"

#include <QLatin1StringView>

namespace forms {

namespace {

struct Export {
    const char *library;
    const char *function;
    SystemProc proc;
};

template <typename F>
SystemProc proc(F *f)
{
    return reinterpret_cast<SystemProc>(f);
}

bool sameLibrary(QLatin1StringView a, QLatin1StringView b)
{
    const auto base = [](QLatin1StringView name) {
        return name.endsWith(QLatin1StringView(".dll"), Qt::CaseInsensitive) ? name.chopped(4) : name;
    };
    return base(a).compare(base(b), Qt::CaseInsensitive) == 0;
}

} // namespace

SystemProc bindSystemFunction(const char *library, const char *function)
{
    static const Export exports[] = {
        {"user32", "ReleaseCapture", proc(&user32::ReleaseCapture)},
        {"user32", "SendMessageA", proc(&user32::SendMessageA)},
        {"winmm", "sndPlaySoundA", proc(&winmm::sndPlaySoundA)},
    };
    bool libraryFound = false;
    for (const Export &e : exports) {
        if (!sameLibrary(QLatin1StringView(e.library), QLatin1StringView(library)))
            continue;
        libraryFound = true;
        // Entry point names are case-sensitive, as on the system.
        if (qstrcmp(e.function, function) == 0)
            return e.proc;
    }
    if (!libraryFound)
        throw RuntimeError(Errors::FileNotFound, QStringLiteral("File not found: %1").arg(QLatin1StringView(library)));
    throw RuntimeError(Errors::EntryPointNotFound,
                       QStringLiteral("Can't find DLL entry point %1 in %2")
                           .arg(QLatin1StringView(function), QLatin1StringView(library)));
}

} // namespace forms
