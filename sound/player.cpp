#include "player.h"

#include "Module1.h"

#include "forms/runtime.h"

#include <string>

namespace {

constexpr std::uint32_t PlayOnce = SND_ASYNC | SND_NODEFAULT;  // 3
constexpr std::uint32_t PlayLooped = SND_ASYNC | SND_LOOP;     // 9

void request(const forms::Variant &sound, std::uint32_t flags)
{
    // The caller's value is converted to a copy, never changed.
    const std::string text = sound.toText();
    const std::string name = forms::toSystemNarrow(text);
    Module1::sndPlaySoundA(name.c_str(), flags);
}

} // namespace

void SoundPlayer::WAVPlay(const forms::Variant &sound)
{
    request(sound, PlayOnce);
}

void SoundPlayer::WAVLoop(const forms::Variant &sound)
{
    request(sound, PlayLooped);
}

void SoundPlayer::WAVStop()
{
    // A single space names no sound: the request stops what plays and, with
    // no default sound, plays nothing.
    WAVPlay(" ");
}
