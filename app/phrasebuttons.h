#pragma once

// The phrase buttons of the window: one row each, driving one Click handler
// (phraseclick.h) that plays the row's recording.

#include "forms/description.h"

#include <array>

struct PhraseButton {
    const char *name;
    const char *caption;  // UTF-8
    const char *file;     // the recording in the data folder
    forms::Twips left;
    forms::Twips top;
    int tabIndex;
};

// The 69 phrase buttons in the window's stacking order.
extern const std::array<PhraseButton, 69> phraseButtons;

// The window description of a phrase button.
forms::ControlDesc phraseButtonDesc(const PhraseButton &button);
