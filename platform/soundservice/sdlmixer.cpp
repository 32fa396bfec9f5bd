#include "sdlmixer.h"

#include <dlfcn.h>

namespace winmm {

std::unique_ptr<const SdlMixer> SdlMixer::load(const char *library)
{
    void *handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto functions = std::make_unique<SdlMixer>();
    bool complete = true;
    // A lookup through the handle searches the library and what it brought.
#define PRATLUX_SDL_MIXER_LOOKUP(name)                                                                                 \
    functions->name = reinterpret_cast<decltype(functions->name)>(::dlsym(handle, #name));                            \
    complete = complete && functions->name;
    PRATLUX_SDL_MIXER_FUNCTIONS(PRATLUX_SDL_MIXER_LOOKUP)
#undef PRATLUX_SDL_MIXER_LOOKUP
    if (!complete)
        return nullptr;
    return functions;
}

} // namespace winmm
