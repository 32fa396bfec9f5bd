#pragma once

#include "forms/description.h"

#include <QString>

#include <array>

class SoundPlayer;

struct PhraseButton {
    const char *name;
    const char *caption;  // UTF-8
    const char *file;
    forms::Twips left;
    forms::Twips top;
    int tabIndex;
};

// The 69 phrase buttons in the window's stacking order.
extern const std::array<PhraseButton, 69> phraseButtons;

// The window description of a phrase button.
forms::ControlDesc phraseButtonDesc(const PhraseButton &button);

// The path of a recording: the program folder, then "/data/", then the file
// name, joined as they stand.
QString soundPath(const QString &programFolder, const QString &file);

// What every phrase button does when clicked: plays its recording from the
// data folder beside the program.
void phraseButtonClick(SoundPlayer &window, const PhraseButton &button);
