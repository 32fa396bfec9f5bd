#pragma once

#include "forms/variant.h"

// The window's public sound operations. Each hands one request to the system
// sound service and returns at once; the service plays one sound at a time.
class SoundPlayer {
public:
    // Plays the file once, in the background; nothing plays if it can't.
    void WAVPlay(const forms::Variant &sound);
    // Plays the file over and over until the next request; the service's
    // default sound plays if the file can't.
    void WAVLoop(const forms::Variant &sound);
    // Stops whatever plays.
    void WAVStop();
};
