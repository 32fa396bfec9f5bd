#pragma once

// What the engine asks of an output: a way to a device that takes the
// frames the reader (pcmreader.h) makes, signed 16-bit stereo at the rate
// the output names. An output only writes frames; what plays, when a sound
// is over and which output is used are the service's (soundservice.cpp).
//
// Thread safety: the members are called from the service's thread. An
// output may pull from the reader on a thread of its own, and calls the
// `changed` it was made with from there when a sound has played out or the
// device has gone.

#include "pcmreader.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace winmm {

class SoundOutput {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~SoundOutput() = default;

    enum class Opened {
        Yes,     // ready, silent until a sound starts
        Absent,  // nothing of its kind here (no server, say): another may be tried
        Silent,  // there, but it did not answer or could not be opened
    };
    // Makes the device (or stream) ready, unless it is.
    virtual Opened open() = 0;
    // Why the last open() failed, as the line the user is told; empty when
    // there is nothing to tell.
    virtual std::string failure() const = 0;
    // The rate and channels the device takes, once open.
    virtual int rate() const = 0;
    virtual int channels() const = 0;

    // Plays `reader` from its start in place of what plays, dropping what
    // is queued of that: nothing of the old sound follows the new one.
    virtual void start(std::unique_ptr<PcmReader> reader) = 0;
    // Drops what plays and goes idle.
    virtual void stop() = 0;
    // Nothing plays: the device pauses so that it may rest (a stream may
    // wait for close() to be corked).
    virtual void idle() = 0;
    // Lets the device go, after a while idle or once it is lost.
    virtual void close() = 0;

    // The sound start() began has played out to its end; asked once.
    virtual bool takeEnded() = 0;
    // The device has gone (unplugged, its server stopped): the sound with
    // it, and the next sound opens afresh.
    virtual bool isLost() const = 0;
    // When to ask isLost() again though nothing was said: a device that
    // stops calling for frames says nothing.
    virtual std::optional<Clock::time_point> lossCheckAt() const { return std::nullopt; }
    // The sound start() began, as it was, if the device has asked for none
    // of it: a lost device gives it back, so that it can start on the device
    // opened afresh rather than go unheard.
    virtual std::unique_ptr<PcmReader> takeUnheard() { return nullptr; }
};

} // namespace winmm
