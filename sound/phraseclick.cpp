#include "phraseclick.h"

#include "player.h"

#include "forms/runtime.h"

std::string soundPath(const std::string &programFolder, const std::string &file)
{
    return programFolder + forms::DirSeparator + "data" + forms::DirSeparator + file;
}

void phraseButtonClick(SoundPlayer &window, const char *file)
{
    // The folder is asked for afresh on every click.
    window.WAVPlay(soundPath(forms::Runtime::instance().path(), file));
}
