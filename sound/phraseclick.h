#pragma once

#include <QString>

class SoundPlayer;

// The path of a recording: the program folder, then "/data/", then the file
// name, joined as they stand.
QString soundPath(const QString &programFolder, const QString &file);

// What every phrase button does when clicked: plays its recording `file`
// from the data folder beside the program.
void phraseButtonClick(SoundPlayer &window, const char *file);
