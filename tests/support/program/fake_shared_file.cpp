/*
 * Stands in for the file layer at link time. Opening, reading, writing, locking and unlocking go
 * through Request, which logs the call and then raises the next number a test has queued; closing
 * and the sharing probe only log.
 */
#include "tests/support/program/fake_shared_file.h"

#include "platform/files/shared_file.h"
#include "platform/run_error.h"
#include "tests/support/program/screen_text.h"

using namespace sharelock::files;
using namespace sharelock;
using namespace sharelock::test_support;

namespace sharelock::test_support {

FakeFileLayer FakeFiles;

namespace {

void Request(const std::string& request) {
  // Logged before anything is raised, so a failed request shows in the list too. With Failures {0,
  // 57} the first request succeeds, the second raises 57, and later ones succeed because the queue
  // is empty.
  FakeFiles.Requests.push_back(request);
  if (FakeFiles.Failures.empty()) return;
  const int number = FakeFiles.Failures.front();
  FakeFiles.Failures.pop_front();
  if (number != 0) RaiseError(number);
}

}  // namespace

}  // namespace sharelock::test_support

// The layer's own names, so that the program links against these.
namespace sharelock::files {

void OpenRecordFile(const std::string& name, int, int, FileAccess, FileDeny) {
  Request("open " + name);
}

void ReadRecord(int, std::int32_t record, std::string& buffer) {
  Request("read " + std::to_string(record));
  // Reached only when the request did not raise; after a failure the caller's buffer is unchanged.
  buffer.assign(50, '\0');
}

void WriteRecord(int, std::int32_t record, const std::string&) {
  Request("write " + std::to_string(record));
}

void LockRecord(int, std::int32_t record) { Request("lock " + std::to_string(record)); }

void UnlockRecord(int, std::int32_t record) { Request("unlock " + std::to_string(record)); }

void CloseRecordFile(int fileNumber) {
  // Bypasses Request, so closing never raises and does not use up a queued number.
  FakeFiles.Requests.push_back("close " + std::to_string(fileNumber));
}

void CloseAllFiles() { FakeFiles.Requests.push_back("close all"); }

bool SharingSupportInstalled() {
  FakeFiles.ScreensAtProbes.push_back(ScreenText(1, 25));
  return FakeFiles.SharingInstalled;
}

}  // namespace sharelock::files
