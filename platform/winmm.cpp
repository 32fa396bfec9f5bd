#include "winmm.h"

#include "soundservice.h"

namespace winmm {

qint32 sndPlaySoundA(const char *name, quint32 flags)
{
    return systemSoundService().play(name, flags);
}

} // namespace winmm
