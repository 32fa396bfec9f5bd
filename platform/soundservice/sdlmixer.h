#pragma once

// SDL2 and SDL2_mixer as the sound service uses them, loaded at run time.
//
// The program does not link them. Linked, their forty-odd libraries (codecs,
// sound server clients, synthesizers) would be loaded and relocated at every
// start and would lengthen every symbol lookup the process makes, which costs
// as much as the rest of the program's own start-up. Instead the sound
// service's thread loads them when it starts, privately (RTLD_LOCAL), so
// nothing else in the process sees their symbols.

#include <SDL.h>
#include <SDL_mixer.h>

#include <memory>

namespace winmm {

#define PRATLUX_SDL_MIXER_FUNCTIONS(X)                                                                                 \
    X(SDL_AllocRW)                                                                                                     \
    X(SDL_FreeRW)                                                                                                      \
    X(SDL_RWFromConstMem)                                                                                              \
    X(SDL_LoadWAV_RW)                                                                                                  \
    X(SDL_FreeWAV)                                                                                                     \
    X(SDL_SetHint)                                                                                                     \
    X(SDL_GetError)                                                                                                    \
    X(SDL_InitSubSystem)                                                                                               \
    X(SDL_QuitSubSystem)                                                                                               \
    X(SDL_GetAudioDeviceStatus)                                                                                        \
    X(SDL_LockAudioDevice)                                                                                             \
    X(SDL_UnlockAudioDevice)                                                                                           \
    X(SDL_PauseAudioDevice)                                                                                            \
    X(SDL_TLSCleanup)                                                                                                  \
    X(Mix_OpenAudioDevice)                                                                                             \
    X(Mix_CloseAudio)                                                                                                  \
    X(Mix_QuerySpec)                                                                                                   \
    X(Mix_AllocateChannels)                                                                                            \
    X(Mix_HookMusicFinished)                                                                                           \
    X(Mix_SetPostMix)                                                                                                  \
    X(Mix_LoadMUSType_RW)                                                                                              \
    X(Mix_PlayMusic)                                                                                                   \
    X(Mix_HaltMusic)                                                                                                   \
    X(Mix_FreeMusic)                                                                                                   \
    X(Mix_PlayingMusic)

// The functions, under their own names.
struct SdlMixer {
#define PRATLUX_SDL_MIXER_MEMBER(name) decltype(&::name) name = nullptr;
    PRATLUX_SDL_MIXER_FUNCTIONS(PRATLUX_SDL_MIXER_MEMBER)
#undef PRATLUX_SDL_MIXER_MEMBER

    // Loads `library` (SDL2_mixer, which brings SDL2) and looks up every function; empty when the library
    // cannot be loaded or lacks one of them. The library stays loaded until
    // the process ends: SDL's threads may outlive any one user of it.
    // ALSA, when SDL brings it, is told to keep its error reports to itself:
    // it prints one on stderr at every failed attempt to open a device,
    // which with no sound card at all is every request.
    static std::unique_ptr<const SdlMixer> load(const char *library);
};

} // namespace winmm
