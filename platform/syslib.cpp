#include "syslib.h"

#include "user32.h"
#include "winmm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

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

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool sameLibrary(std::string_view a, std::string_view b)
{
    const auto base = [](std::string_view name) {
        return name.size() >= 4 && equalIgnoringCase(name.substr(name.size() - 4), ".dll")
                   ? name.substr(0, name.size() - 4)
                   : name;
    };
    return equalIgnoringCase(base(a), base(b));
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
        if (!sameLibrary(e.library, library))
            continue;
        libraryFound = true;
        // Entry point names are case-sensitive, as on the system.
        if (std::strcmp(e.function, function) == 0)
            return e.proc;
    }
    if (!libraryFound)
        throw RuntimeError(Errors::FileNotFound, std::string("File not found: ") + library);
    throw RuntimeError(Errors::EntryPointNotFound,
                       std::string("Can't find DLL entry point ") + function + " in " + library);
}

} // namespace forms
