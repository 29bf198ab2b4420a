#include "platform/files/shared_file.h"

#include "platform/run_error.h"

// Placeholder until the real layer lands: every request is refused.
void OpenRecordFile(const std::string&, int, int, FileAccess, FileDeny) { RaiseError(73); }
void ReadRecord(int, std::int32_t, std::string&) { RaiseError(52); }
void WriteRecord(int, std::int32_t, const std::string&) { RaiseError(52); }
void LockRecord(int, std::int32_t) { RaiseError(52); }
void UnlockRecord(int, std::int32_t) { RaiseError(52); }
void CloseRecordFile(int) {}
void CloseAllFiles() {}
bool SharingSupportInstalled() { return false; }
