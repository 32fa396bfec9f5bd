#include "sdlmixer.h"

#include <dlfcn.h>

namespace winmm {

namespace {

// ALSA's error handler (snd_lib_error_handler_t).
using AlsaErrorHandler = void (*)(const char *file, int line, const char *function, int error, const char *format, ...);

void alsaErrorIgnored(const char *, int, const char *, int, const char *, ...) {}

void quietAlsa()
{
    // Only an ALSA already loaded with SDL: the service never loads it itself.
    void *alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!alsa)
        return;
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
        set(alsaErrorIgnored);
    ::dlclose(alsa);
}

} // namespace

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
    quietAlsa();
    return functions;
}

} // namespace winmm
