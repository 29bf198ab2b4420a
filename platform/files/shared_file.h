#pragma once

// Random-access record files with sharing modes and byte-range record locks,
// as the program's platform offered them. Every refusal raises RunError with
// the program's error number (run_error.h); nothing returns an error code.
//
// Between opens, in this process, in other processes and on other machines
// that share the file, an open's sharing mode refuses conflicting opens, and
// a record lock refuses other opens' reads, writes and overlapping locks of
// the locked bytes (70), while the holder reads and writes freely.

#include <cstdint>
#include <string>

#include "platform/files/data_file.h"

namespace sharelock::files {

// Opens `name` (trailing blanks are not part of it; each folder and the file
// found without regard to case) as `fileNumber`. A missing file is created
// empty first, whatever the access. Checked in this order, before anything
// is opened: 64 empty name or one with * or ?, 54 a device name ("NULL:",
// "LPT1:", ...), 5 record length below 1, 55 file number in use. Then: 54
// anything but a regular file (a FIFO does not block), 70 sharing conflict,
// a write-protected file system, or another copy holding the gate past the
// bounded wait, 75 access denied or a directory, 76 path not found, 67 no
// descriptor left.
void OpenRecordFile(const std::string& name, int fileNumber, int recordLength, FileAccess access,
                    FileDeny deny);

// The same open of a path that is the file system's own bytes, as a program
// gets it from its command line: no name rules, no matching without regard
// to case, no code page. 64 for an empty path; then as OpenRecordFile.
void OpenRecordFileAtPath(const std::string& path, int fileNumber, int recordLength,
                          FileAccess access, FileDeny deny);

// The open of `name` directly inside the folder open as descriptor `folder`,
// for a program that acts for someone else and must touch nothing but the
// folder's own files: 64 for an empty name, ".", ".." or one with a slash; a
// missing file is not created (76); no symbolic link is followed, and
// anything but a regular file with exactly one link is refused with 54
// before a byte of it is read or written. Then as OpenRecordFile.
void OpenRecordFileInFolder(int folder, const std::string& name, int fileNumber, int recordLength,
                            FileAccess access, FileDeny deny);

// Fills `buffer` with the record's `recordLength` bytes; bytes past the end
// of the file are zero bytes. Errors: 52 not open, 63 record below 1 or its
// end past 32 bits, 75 the open has no read access, 70 another open locks
// bytes of the record.
void ReadRecord(int fileNumber, std::int32_t record, std::string& buffer);

// Writes the record's bytes from `buffer` (cut or blank-filled to the record
// length), all of them or none. Errors as ReadRecord, with 75 for no write
// access, and 61 when the disk is full.
void WriteRecord(int fileNumber, std::int32_t record, const std::string& buffer);

// Lock and unlock exactly the bytes of one record. Errors: 52 not open, 5
// record below 1, 63 its end past 32 bits, 70 a conflicting lock (of any
// open, this one included) or, for unlock, a range this open did not lock,
// 75 the file's file system takes no locks (sharing support absent).
void LockRecord(int fileNumber, std::int32_t record);
void UnlockRecord(int fileNumber, std::int32_t record);

// Once the file system has said that an open or its locks are gone (a file
// server dropped them: 57 for EIO, 51 for EBADF), every Read, Write, Lock
// and Unlock of that file number meets the same error until it is closed.

// A number not open is ignored. Locks go with the open.
void CloseRecordFile(int fileNumber);
void CloseAllFiles();

// Whether sharing modes and record locks are enforced, also between
// machines: the kernel's answer and the mount's verdict, for the files open
// or, with none open, for the working folder, where a name without a path
// would be opened. Locks that stay on this machine, or a mount that cannot
// be judged, answer false.
bool SharingSupportInstalled();

}  // namespace sharelock::files
