#pragma once

// A sound card for ALSA's "default" device, made of ALSA's own plug-ins, on
// which the sound service's ALSA output plays as it would on a machine with
// no sound server: the process's ALSA configuration (ALSA_CONFIG_PATH)
// defines the default device as the "file" plug-in over the "null" device,
// writing to a FIFO that a thread of the test reads at a card's pace.
//
// The FIFO's pace is the card's clock. Neither plug-in keeps time of its
// own (alsa-lib 1.2.8 and 1.2.14, Debian 12 and 13): the null device takes every write at
// once, so the writer runs as far ahead as the file plug-in lets it. That
// plug-in holds back the device's whole buffer and writes to the file only
// what goes beyond it, and writes out what it holds at a drop. So what a
// card would drop at a cut-off is heard here (a buffer's worth, then the
// new sound), and a sound reaches the FIFO a buffer and the pipe's contents
// after it was written; the order of what is heard, each sound whole, is a
// card's. A write that finds the pipe full waits, as one to a full card
// does, and while the test stops reading (hang()) the writer hangs there.
//
// Made, it is the device of the process's ALSA output (to be let go of
// after the sound service that plays on it): the sound service
// chooses ALSA once SDL_AUDIODRIVER is unset and no sound server answers,
// which the card sees to for as long as it lives (PULSE_SERVER names a
// socket that is not there), and gives the environment back at its end.

#include "capture.h"
#include "fifodevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace testsupport {

class AlsaCard {
public:
    static constexpr int Rate = 48000;
    static constexpr int Channels = 2;
    static constexpr int FrameBytes = 4;

    // The card in `folder` (its configuration, FIFO and capture), played at
    // Rate from now on; empty, with `error` said, if it cannot be made.
    static std::unique_ptr<AlsaCard> start(const QString &folder, QString *error = nullptr);
    ~AlsaCard();
    AlsaCard(const AlsaCard &) = delete;
    AlsaCard &operator=(const AlsaCard &) = delete;

    // ALSA's configuration that makes the card, for a child process's
    // ALSA_CONFIG_PATH.
    QString configPath() const { return m_configPath; }
    // Makes it the process's device again, where the environment has since
    // been pointed elsewhere.
    void pointAt() const;
    // What the card has played: 16-bit stereo frames at Rate, silence where
    // nothing was written in time.
    CaptureFile capture() const { return CaptureFile(m_fifo->copyPath()); }
    qint64 bytesRecorded() const { return capture().size(); }

    // The card stops taking frames, as one does whose driver hangs, and
    // takes them again.
    void hang() { m_fifo->pause(); }
    void resume() { m_fifo->resume(); }
    // Unplugged, a write to it fails (SIGPIPE must be ignored) and it cannot
    // be opened; plugged in again, it plays on into the same capture.
    bool unplug() { return m_fifo->unplug(); }
    bool plugIn() { return m_fifo->plugIn(); }
    // A thread of this process waits to write to it.
    bool writerWaits() const { return m_fifo->writerWaits(); }
    // How long the FIFO holds frames before they are played (the pipe's
    // size), which the writer gets ahead of the card.
    qint64 pipeFrames() const { return m_fifo->pipeBytes() / FrameBytes; }

    // ALSA's configuration for a default device that `pcm` defines, for a
    // card that is not there (pcm: "type hw card 9") and the like.
    static QByteArray configDefining(const QByteArray &pcm);

private:
    AlsaCard() = default;

    QString m_configPath;
    // PULSE_SERVER: a socket that is not there.
    QByteArray m_noServer;
    std::unique_ptr<FifoDevice> m_fifo;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
};

} // namespace testsupport
