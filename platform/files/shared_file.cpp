/*
 * Carries out the numbered-file calls: an open checks its arguments, opens the data file, claims
 * its sharing modes and enters the table of opens, where later calls look the number up. Reads,
 * writes, locks and unlocks run as steps inside OnOpenFile, which makes a lost open keep failing
 * with the same error. Reads and writes hold the gate across both the lock check and the transfer.
 */
#include "platform/files/shared_file.h"

#include <utility>

#include "platform/files/data_file.h"
#include "platform/files/data_file_open.h"
#include "platform/files/errno_numbers.h"
#include "platform/files/error_numbers.h"
#include "platform/files/file_name.h"
#include "platform/files/gate.h"
#include "platform/files/open_files.h"
#include "platform/files/record_io.h"
#include "platform/files/record_locks.h"
#include "platform/files/sharing_modes.h"
#include "platform/run_error.h"
#include "platform/slow_calls/slow_calls.h"

using namespace sharelock::slow_calls;

namespace sharelock::files {

namespace {

// Runs before the data file is opened or created, so a refusal here leaves the disk untouched. A
// length of 0 on a number in use raises 5, not 55.
void CheckOpenArguments(int fileNumber, int recordLength) {
  if (recordLength < 1) RaiseError(BadArgument);
  if (FileNumberInUse(fileNumber)) RaiseError(FileAlreadyOpen);
}

void ClaimAndAdd(int fileNumber, OpenFile file) {
  if (file.TakesLocks) {
    // The gate joins check and claim into one step; without it two conflicting opens could each
    // find no marker and both succeed. Its scope ends before the file it was built on is moved
    // away.
    const GateHold gate(file);
    CheckAndClaimSharing(file);
  }
  AddOpen(fileNumber, std::move(file));
}

void OpenFound(const std::string& path, int fileNumber, int recordLength, FileAccess access,
               FileDeny deny) {
  ClaimAndAdd(fileNumber, OpenDataFile(path, access, deny, recordLength));
}

}  // namespace

void OpenRecordFile(const std::string& name, int fileNumber, int recordLength, FileAccess access,
                    FileDeny deny) {
  const SlowCallWatch watch;
  // Trimmed before the check, so a name of blanks alone counts as empty.
  const std::string entry = WithoutTrailingBlanks(name);
  CheckFileNameEntry(entry);
  CheckOpenArguments(fileNumber, recordLength);
  OpenFound(ResolveFileName(entry), fileNumber, recordLength, access, deny);
}

void OpenRecordFileAtPath(const std::string& path, int fileNumber, int recordLength,
                          FileAccess access, FileDeny deny) {
  const SlowCallWatch watch;
  if (path.empty()) RaiseError(BadFileName);
  CheckOpenArguments(fileNumber, recordLength);
  OpenFound(path, fileNumber, recordLength, access, deny);
}

void OpenRecordFileInFolder(int folder, const std::string& name, int fileNumber, int recordLength,
                            FileAccess access, FileDeny deny) {
  CheckOpenArguments(fileNumber, recordLength);
  ClaimAndAdd(fileNumber, OpenDataFileInFolder(folder, name, access, deny, recordLength));
}

namespace {

// Record 0 must be caught before RecordBytes, which would raise 63 for it instead of 5. Lock
// support is tested last, so a bad record number wins over 75.
ByteRange LockableRecordBytes(const OpenFile& file, std::int32_t record) {
  if (record < 1) RaiseError(BadArgument);
  const ByteRange range = RecordBytes(record, file.RecordLength);
  if (!file.TakesLocks) RaiseError(PathFileAccessError);
  return range;
}

// Once the file system has said that the open or its locks are gone, every
// step on it meets that error again, even where the call itself would now
// go through (an unlock of a lock the server already dropped succeeds).
template <class Step>
void OnOpenFile(int fileNumber, Step step) {
  const SlowCallWatch watch;
  OpenFile& file = OpenedFile(fileNumber);
  if (file.LostError != 0) RaiseError(file.LostError);
  try {
    step(file);
  } catch (const RunError& error) {
    // Noted before the rethrow: this caller sees the error now, and the next call stops at the
    // test above without running its step.
    if (MeansOpenLost(error.Number)) file.LostError = error.Number;
    throw;
  }
}

}  // namespace

void ReadRecord(int fileNumber, std::int32_t record, std::string& buffer) {
  OnOpenFile(fileNumber, [&](OpenFile& file) {
    const ByteRange range = RecordBytes(record, file.RecordLength);
    if (!AllowsRead(file.Access)) RaiseError(PathFileAccessError);
    const GateHold gate(file);
    RefuseIfLockedByAnotherOpen(file, range);
    buffer = ReadBytes(file.File.Get(), range);
  });
}

void WriteRecord(int fileNumber, std::int32_t record, const std::string& buffer) {
  OnOpenFile(fileNumber, [&](OpenFile& file) {
    const ByteRange range = RecordBytes(record, file.RecordLength);
    if (!AllowsWrite(file.Access)) RaiseError(PathFileAccessError);
    // At length 4, "ABCDEF" becomes "ABCD" and "AB" gains two blanks. This is done before the gate
    // is taken, which keeps the hold short.
    std::string bytes = buffer.substr(0, range.Length);
    bytes.resize(range.Length, ' ');
    const GateHold gate(file);
    RefuseIfLockedByAnotherOpen(file, range);
    WriteAllOrNothing(file.File.Get(), file.DescriptorReads, range, bytes);
  });
}

// The range is worked out inside the step, so a closed or lost file number is reported before a
// bad record number.
void LockRecord(int fileNumber, std::int32_t record) {
  OnOpenFile(fileNumber,
             [&](OpenFile& file) { LockRange(file, LockableRecordBytes(file, record)); });
}

void UnlockRecord(int fileNumber, std::int32_t record) {
  OnOpenFile(fileNumber,
             [&](OpenFile& file) { UnlockRange(file, LockableRecordBytes(file, record)); });
}

// Closing asks the server too: the cache is written back, the locks let go.
void CloseRecordFile(int fileNumber) {
  const SlowCallWatch watch;
  // Does not pass through OnOpenFile, so an open marked as lost can still be closed.
  RemoveOpen(fileNumber);
}

void CloseAllFiles() {
  const SlowCallWatch watch;
  RemoveAllOpens();
}

}  // namespace sharelock::files
