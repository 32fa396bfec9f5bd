/*
 * Builds the card that alsacard.h describes. start makes the FIFO and writes an ALSA configuration
 * whose default device is the file plug-in over null, writing into that FIFO. It then starts the
 * FIFO's reader, saves ALSA_CONFIG_PATH, SDL_AUDIODRIVER and PULSE_SERVER, and points them at the
 * card. The destructor puts the three variables back as they were.
 */
#include "alsacard.h"

#include <QDir>
#include <QFile>

namespace testsupport {

QByteArray AlsaCard::configDefining(const QByteArray &pcm)
{
    return "pcm.!default {\n" + pcm + "\n}\n";
}

std::unique_ptr<AlsaCard> AlsaCard::start(const QString &folder, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return nullptr;
    };
    std::unique_ptr<AlsaCard> card(new AlsaCard);
    card->m_fifo = std::make_unique<FifoDevice>(folder);
    if (!card->m_fifo->isValid())
        return fail(QStringLiteral("no FIFO in %1").arg(folder));
    card->m_configPath = QDir(folder).filePath(QStringLiteral("alsa-card.conf"));
    QByteArray fifoName = QFile::encodeName(card->m_fifo->path());
    // The FIFO's path goes inside a quoted ALSA string, so its backslashes and double quotes are
    // escaped first.
    fifoName.replace('\\', "\\\\").replace('"', "\\\"");
    QFile config(card->m_configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || config.write(configDefining("type file\nslave.pcm { type null }\nformat raw\nfile \"" + fifoName + '"')) < 0)
        return fail(QStringLiteral("cannot write %1").arg(card->m_configPath));
    config.close();
    if (!card->m_fifo->startReading(qint64(Rate) * FrameBytes, FrameBytes))
        return fail(QStringLiteral("cannot read %1").arg(card->m_fifo->path()));

    card->m_noServer = "unix:" + QFile::encodeName(QDir(folder).filePath(QStringLiteral("no-server")));
    // A variable that was unset is kept as nullopt, so the destructor unsets it again rather than
    // leaving it set to an empty value.
    for (const char *name : {"ALSA_CONFIG_PATH", "SDL_AUDIODRIVER", "PULSE_SERVER"}) {
        card->m_savedEnvironment.append(
            {name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt});
    }
    card->pointAt();
    return card;
}

void AlsaCard::pointAt() const
{
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(m_configPath));
    qunsetenv("SDL_AUDIODRIVER");
    qputenv("PULSE_SERVER", m_noServer);
}

AlsaCard::~AlsaCard()
{
    for (const auto &[name, value] : std::as_const(m_savedEnvironment)) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace testsupport
