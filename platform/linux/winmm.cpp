#include "winmm.h"

#include "soundservice.h"

namespace winmm {

std::int32_t sndPlaySoundA(const char *name, std::uint32_t flags)
{
    return systemSoundService().play(name, flags);
}

} // namespace winmm
