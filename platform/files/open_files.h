#pragma once

// The table of this process's opens, by file number. Each open has one
// descriptor of the data file for its whole life: on SMB, closing any
// descriptor of a file drops the process's locks on it at the server.

#include <cstdint>
#include <map>
#include <optional>

#include "platform/files/descriptor.h"
#include "platform/files/ofd_lock.h"
#include "platform/files/shared_file.h"

namespace sharelock::files {

struct OpenFile {
  Descriptor File;
  FileAccess Access;
  FileDeny Deny;
  int RecordLength;
  // What the descriptor itself allows; it is read/write whenever the user
  // may, whatever the access asked for, because the locks need both.
  bool DescriptorReads;
  bool DescriptorWrites;
  // False where the file system takes no locks at all (NFS without its lock
  // manager): the file is then opened, read and written as the platform did
  // without its sharing support, and lock requests are refused with 75.
  bool TakesLocks;
  // Who its record locks belong to: the open, but the process on SMB
  // (WantsProcessRecordLocks). Found at its first lock: reading the mount
  // table would slow every open, and most opens never lock. The sharing
  // markers and the gate are always the open's.
  std::optional<LockOwner> RecordLockOwner;
  // The byte ranges this open has locked, start to length.
  std::map<std::uint64_t, std::uint64_t> LockedRanges;
  // Once the file system has said that this open or its locks are gone (a
  // file server dropped them), the error it gave: every later step on the
  // open meets it, so that nothing passes for held until the file is closed
  // and opened again. 0 while the open stands.
  int LostError = 0;
};

bool AllowsRead(FileAccess access);
bool AllowsWrite(FileAccess access);

bool FileNumberInUse(int fileNumber);

// The open of `fileNumber`; 52 when it is not open.
OpenFile& OpenedFile(int fileNumber);

void AddOpen(int fileNumber, OpenFile file);

// Closing the descriptor releases every lock of the open.
void RemoveOpen(int fileNumber);
void RemoveAllOpens();

const std::map<int, OpenFile>& AllOpens();

}  // namespace sharelock::files
