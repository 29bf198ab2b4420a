#pragma once

// sharelock-check --serve FOLDER: the end of a link on the other machine.
// It speaks the wire on standard input and output only, runs the copies the
// checker asks for there, and acts only on the checker's scratch files
// directly inside FOLDER (scratch_file.h), each only while it is a regular
// file with exactly one link: no link is followed, no device or FIFO
// opened, nothing outside the folder read or written. When its input ends
// it closes its copies' files and ends with all of them, and removes the
// scratch files made for it (by the copy about to open one that was not
// there). Returns the exit status.

#include <string>

namespace sharelock::check {

// What a peer cannot push past.
inline constexpr int ServedCopies = 8;      // copies 0 to 7
inline constexpr int MaxOpensPerCopy = 16;  // files one copy holds open at once
// A request that has begun must be whole within this; an idle link may
// wait as long as it likes.
inline constexpr int BegunRequestSeconds = 5;

int ServeFolder(const std::string& folder);

// The requests after the greetings, read from `input` and answered on
// `output`, on the folder open as `folder`: 0 when the input ends between
// requests, 2 after a malformed one (one line on standard error says what
// was wrong). Either way its copies end first and the files it made go.
int ServeRequests(int input, int output, int folder);

}  // namespace sharelock::check
