#include "syslib.h"

#include "soundservice.h"
#include "user32.h"
#include "winmm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace syslib {

namespace {

struct Export {
    const char *library;
    const char *function;
    Proc proc;
};

template <typename F>
Proc proc(F *f)
{
    return reinterpret_cast<Proc>(f);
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

Found find(const char *library, const char *function)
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
            return {e.proc, Lookup::Found};
    }
    return {nullptr, libraryFound ? Lookup::NoEntryPoint : Lookup::NoLibrary};
}

void startServices()
{
    // The sound service loads its libraries on its own thread as it starts.
    winmm::systemSoundService();
}

} // namespace syslib
