#pragma once

// The data file the checks share: made in the folder under test, under a
// name of its own, and removed afterwards, also when the run is interrupted.
// The folder is opened once; the file is then reached only by its name in
// it, and only while it is a plain file (platform/files/plain_file.h), so
// that whoever else may write to the folder cannot turn the checker's
// writes onto another file.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "check/peer/peer_process.h"

namespace sharelock::check {

// The checker's scratch files are sharelock-check-1.dat to
// sharelock-check-<ScratchNameCount>.dat, and no others: the only names a
// serving end acts on. One run takes the first that is free, and more of
// them where it needs more files; the set leaves room for runs side by side.
inline constexpr int ScratchNameCount = 32;

std::string ScratchFileName(int number);

// The name's number, or 0 when it is none of the scratch files' names.
int ScratchNameNumber(std::string_view name);

// What EmptyScratchFile and WriteScratchToken answer when the scratch file's
// name no longer holds a plain file (a silent server is told apart, in
// AsideAnswer, whatever the number).
inline constexpr int ScratchNotPlain = -2;
inline constexpr char ScratchNotPlainLine[] =
    "the scratch file's name no longer holds a regular file with exactly one link";

// The folder is taken as the file system's own bytes, as it came from the
// command line.
// Creates it, empty. False, with a line that says why, when the folder
// cannot be used: missing, not a folder, not writable, or no room on its
// disk for the records the checks write.
bool CreateScratchFile(const std::string& folder, std::string& path, std::string& problem);

// A further scratch file beside the first, for a soak over several files:
// the next free name; removed with the first. At most MaxMoreScratchFiles.
inline constexpr int MaxMoreScratchFiles = 7;
bool CreateMoreScratchFile(const std::string& folder, std::string& path, std::string& problem);

// The scratch files of a run, `files` of them (the first, then further
// ones beside it), made with CreateScratchFile and CreateMoreScratchFile by
// a process aside (aside_hand_over.h) and taken over here, so that a file
// server out of reach holds that process, not this one; with where the
// folder lies (folder_whereabouts.h). Waited for through the server's
// silence until `boundSeconds` from its start.
struct ScratchMade {
  std::vector<std::string> Paths;  // empty: none made
  std::string Problem;             // why not, as CreateScratchFile says it
  std::string Whereabouts;
  std::time_t ServerSilentSince = 0;  // given up on: since when the server has not answered
};
ScratchMade MakeScratchFilesAside(const std::string& folder, int files, double boundSeconds);

// The folder's descriptor, for the copies here: they open the scratch file
// by its name in it. -1 before CreateScratchFile.
int ScratchFolder();

// Empties it for a new round, after making sure the disk still has room
// for the round's records: as Result, the refusal's errno, ScratchNotPlain,
// or 0; or when its file server stopped answering meanwhile, since when.
peer::AsideAnswer EmptyScratchFile();

// Puts `token` at its start, synced, for a peer to read back; answers as
// EmptyScratchFile does.
peer::AsideAnswer WriteScratchToken(const std::string& token);

// Whether it is still there, asked aside as EmptyScratchFile does: Result
// 0 when it is, else the refusal's errno.
peer::AsideAnswer LookForScratchFile();

// Removes it, and the further ones, if there are. Safe inside a signal
// handler.
void RemoveScratchFile();

}  // namespace sharelock::check
