#pragma once

namespace sharelock::files {

// The one translation of a Linux refusal into the program's error number.
// The same errno means different things at different steps (EACCES while
// opening is a denied access, from a read, write or lock it is another
// open's lock enforced by a server), so the step is part of the question.

enum class FileStep { Opening, Transferring, Locking };

int ErrorNumberFor(FileStep step, int errnoValue);

[[noreturn]] void RaiseErrno(FileStep step, int errnoValue);

// Whether a lock call's refusal says the kernel or the file system takes no
// OFD locks at all (the emulated platform's "no sharing support").
bool MeansNoLockSupport(int errnoValue);

// A lock call refused because another open holds a conflicting lock: EAGAIN
// locally and on NFS, EACCES on SMB.
bool MeansLockConflict(int errnoValue);

// Whether a step's error number says the open itself or its locks are gone:
// a lost NFSv4 state answers EIO (57), a handle that an SMB reconnect could
// not take back EBADF (51). Nothing done through the open can be trusted
// after that.
bool MeansOpenLost(int errorNumber);

}  // namespace sharelock::files
