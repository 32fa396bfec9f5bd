#pragma once

#include <string>

class SoundPlayer;

// The path of a recording: the program folder, then "data" between two
// separators, then the file name, joined as they stand (UTF-8).
std::string soundPath(const std::string &programFolder, const std::string &file);

// What every phrase button does when clicked: plays its recording `file`
// from the data folder beside the program.
void phraseButtonClick(SoundPlayer &window, const char *file);
