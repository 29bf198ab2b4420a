#pragma once

// The whole check of one folder: every group in turn, timed, with peers that
// are started once and reused from case to case.

#include <string>
#include <vector>

#include "check/check_result.h"

struct CheckRun {
  std::string Folder;
  std::string ScratchFile;
  std::vector<CheckGroup> Groups;
  int ProcessesStarted = 0;
  double Seconds = 0;
};

CheckRun RunAllChecks(const std::string& folder, const std::string& scratchFile);

int PassedCount(const CheckRun& run);
int CheckCount(const CheckRun& run);
