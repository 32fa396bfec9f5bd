#pragma once

// The places the sound service plays to in the tests, one for each of its
// outputs, each recording what it played: a private PulseAudio server, a
// private PipeWire instance (both reached through libpulse), a sound card
// where no server runs, made of ALSA's plug-ins (alsacard.h) and reached
// through the ALSA output, and the device of an SDL2 driver the user names
// (SDL2's "disk" driver writing to a FIFO that a thread of the test reads).
// The tests that hold for every output run against each rig of
// soundRigs(); another output is another rig there.
//
// What each rig played is signed 16-bit little-endian stereo at 48 kHz, in
// one capture that goes on across a loss and a new start, so that an
// offset taken before stays good.

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace testsupport {

class SoundRig {
public:
    static constexpr int Rate = 48000;
    static constexpr int Channels = 2;
    static constexpr int FrameBytes = 2 * Channels;

    virtual ~SoundRig() = default;

    // Starts the device or server, or starts it again after lose(); empty
    // on success, else what failed.
    virtual QString start() = 0;
    // Points a sound service made from now on at it: the environment the
    // service reads when it chooses and opens its output.
    virtual void pointAt() = 0;

    // The bytes it has played so far, and what it played from byte `from` on.
    virtual qint64 bytesPlayed() const = 0;
    virtual QByteArray playedSince(qint64 from) const = 0;

    // Gone at once, as a crashed server or an unplugged card goes; start()
    // brings it back.
    virtual void lose() = 0;
    // Stops answering, as a stopped server does, and answers again.
    virtual void freeze() = 0;
    virtual void thaw() = 0;

    // The longest period in which what plays reaches the capture, in
    // frames: a start or a cut-off is heard within two of them.
    virtual qint64 periodFrames() const = 0;
    // How long the service may go on without looking for the device once
    // it is back: a server is looked for at every request; a device that
    // failed to open is tried again only after the service's retry pause.
    virtual std::chrono::milliseconds backWithin() const = 0;
    // Why the output cannot tell from it when a sound has been heard to its
    // end, if it cannot: the rig holds frames past the device, where the
    // output does not see them.
    virtual QString endUnseen() const { return {}; }
    // How many cycles it has logged as late, when it logs them: a sound
    // heard broken meanwhile is the rig's loss, not the program's.
    virtual int lateCycles() const { return 0; }
    // What it can tell of itself, for failure messages.
    virtual QString state() const { return {}; }
};

struct SoundRigKind {
    QString name;
    // Why it cannot be made here (its programs are not installed); empty
    // when it can.
    std::function<QString()> missing;
    std::function<std::unique_ptr<SoundRig>()> make;
};

// Every output's rig.
QList<SoundRigKind> soundRigs();

} // namespace testsupport
