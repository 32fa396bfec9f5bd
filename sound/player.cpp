#include "player.h"

#include "Module1.h"

#include <QFile>

namespace {

constexpr quint32 PlayOnce = SND_ASYNC | SND_NODEFAULT;  // 3
constexpr quint32 PlayLooped = SND_ASYNC | SND_LOOP;     // 9

void request(const QVariant &sound, quint32 flags)
{
    // The caller's value is converted to a copy, never changed.
    const QString text = sound.toString();
    const QByteArray name = QFile::encodeName(text);
    Module1::sndPlaySoundA(name.constData(), flags);
}

} // namespace

void SoundPlayer::WAVPlay(const QVariant &sound)
{
    request(sound, PlayOnce);
}

void SoundPlayer::WAVLoop(const QVariant &sound)
{
    request(sound, PlayLooped);
}

void SoundPlayer::WAVStop()
{
    // A single space names no sound: the request stops what plays and, with
    // no default sound, plays nothing.
    WAVPlay(QStringLiteral(" "));
}
