#pragma once

// The phrase buttons of the window: one row each, driving one Click handler
// (phraseclick.h) that plays the row's recording.

#include "forms/description.h"

#include <span>

struct PhraseButton {
    const char *name;
    const char *caption;  // UTF-8
    const char *file;     // the recording in the data folder
    forms::Twips left;
    forms::Twips top;
    int tabIndex;
};

// The phrase buttons in the window's stacking order. A new phrase is a row
// here, placed inside a group's frame clear of the other buttons and given
// the tab index after the window's last, and its recording's row in
// assets/recordings/phrases.tsv; the window, the build and the tests take
// both from there.
extern const std::span<const PhraseButton> phraseButtons;

// The window description of a phrase button.
forms::ControlDesc phraseButtonDesc(const PhraseButton &button);
