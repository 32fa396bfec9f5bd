#include "phraseclick.h"

#include "player.h"

#include "forms/runtime.h"

QString soundPath(const QString &programFolder, const QString &file)
{
    return programFolder + QStringLiteral("/data/") + file;
}

void phraseButtonClick(SoundPlayer &window, const char *file)
{
    // The folder is asked for afresh on every click.
    const QString path = soundPath(forms::Runtime::instance().path(), QString::fromLatin1(file));
    window.WAVPlay(path);
}
