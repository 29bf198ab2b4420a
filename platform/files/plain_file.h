#pragma once

// A file directly inside a folder that is nothing but itself: a regular file
// with exactly one link, reached without following a symbolic link. What a
// process acting for someone else may open there; anything else (a link to
// a file outside, a device, a FIFO, a folder, a second name of a file kept
// elsewhere) is refused before a byte of it is read or written.

#include <sys/stat.h>

#include <string>

namespace sharelock::files {

bool IsPlainFile(const struct stat& status);

// What a name that holds anything else is.
inline constexpr char NotPlainFile[] = "not a regular file with exactly one link";

// A name of the folder itself, not of anything below or above it.
bool IsNameInFolder(const std::string& name);

// Opens `name` in the folder open as `folder` with `flags` (O_NOFOLLOW,
// O_NONBLOCK, O_NOCTTY and O_CLOEXEC added); it is looked at before it is
// opened, so that a device or a FIFO is not opened at all, and the open is
// looked at again, so that a name swapped in between is caught. Returns the
// descriptor, or -1 with `notPlain` set when the name holds something else,
// or -1 with errno (ENOENT when it is missing). A file that loses the name
// while it is looked at is not taken for one of another kind: the name is
// looked at again.
int OpenPlainFile(int folder, const std::string& name, int flags, bool& notPlain);

// The open looked at again: the descriptor when it is a plain file; else it
// is closed, and -1 returned with `notPlain` set, or with errno ENOENT when
// it is a regular file whose last name went since it was opened (removed,
// or replaced by another file).
int KeepIfPlain(int descriptor, bool& notPlain);

}  // namespace sharelock::files
