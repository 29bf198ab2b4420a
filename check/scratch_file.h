#pragma once

// The data file the checks share: made in the folder under test, under a
// name of its own, and removed afterwards, also when the run is interrupted.

#include <string>

// Creates it, empty. False, with a line that says why, when the folder
// cannot be used: missing, not a folder, not writable, no room on its disk
// for the records the checks write, or a name the file services refuse.
bool CreateScratchFile(const std::string& folder, std::string& path, std::string& problem);

// Removes it, if there is one. Safe inside a signal handler.
void RemoveScratchFile();
