#pragma once

// Opening the file a request names, on the caller's thread, without ever
// blocking on what stands under the name.

#include "wavcheck.h"
#include "wavview.h"

#include <memory>

namespace winmm {

// A sound found under a name, ready for the service's thread.
struct NamedSound {
    std::unique_ptr<WavView> view;  // empty: the name names no playable WAV file
    WavCodec codec = WavCodec::None;  // what decodes it before it plays, if anything
};

// Puts what inspection found of a playable file into `view`: the header
// the reader is shown (for a compressed file, that of the 16-bit PCM it
// decodes to) and the range of the file's bytes behind it.
void describeSound(WavView &view, WavVerdict verdict);

// The WAV file `name` names (narrow text in the file-name encoding; a
// backslash is read as a path separator when the name as given names
// nothing). "" and " " name no sound.
NamedSound openNamedSound(const char *name);

} // namespace winmm
