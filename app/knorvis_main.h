#pragma once

#include "forms/face.h"
#include "player.h"

// The one window of the program: the drawn title bar, the about picture and
// the sound board.
class knorvis_main : public forms::Form, public SoundPlayer {
public:
    knorvis_main();

    // The window description, top-most control first.
    static const forms::FormDesc &description();

private:
    void Picture1_Click();
    void Image5_Click();
    void Image4_Click();
    void Label1_Click();
    void moveWindow();
};
