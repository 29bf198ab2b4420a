#pragma once

// The data file the checks share: made in the folder under test, under a
// name of its own, and removed afterwards, also when the run is interrupted.

#include <string>
#include <string_view>

// The folder is taken as the file system's own bytes, as it came from the
// command line.
// Creates it, empty. False, with a line that says why, when the folder
// cannot be used: missing, not a folder, not writable, or no room on its
// disk for the records the checks write.
bool CreateScratchFile(const std::string& folder, std::string& path, std::string& problem);

// Empties it for a new round, after making sure the disk still has room
// for the round's records; the refusal's errno, or 0.
int EmptyScratchFile();

// Puts `token` at its start, synced, for a peer to read back.
int WriteScratchToken(const std::string& token);

// Whether `name` is one the checker gives its scratch files: the only
// names a serving end acts on.
bool IsScratchFileName(std::string_view name);

bool ScratchFileExists();

// Removes it, if there is one. Safe inside a signal handler.
void RemoveScratchFile();
