#pragma once

// A run's first look at its folder, before any check: its scratch files
// made and its mount found (MakeScratchFilesAside), waited for through a
// silence of its file server as a round is, within the run's bound; past
// it, the line that says which server and since when.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/lock_reach.h"
#include "platform/files/mount_info.h"

namespace sharelock::check {

struct FirstLook {
  std::vector<std::string> Paths;  // the scratch files; empty when the folder cannot be used
  std::optional<files::MountEntry> Mount;
  std::string Problem;            // then: the line that says why
  std::string Warning;            // a silence waited for before the folder could be used
  std::time_t AnsweredAgain = 0;  // then: when the server answered again (wall clock)
};

FirstLook LookAtFolder(const std::string& folder, int files, double boundSeconds);

// Whether locks reach other machines from this process's working folder, as
// a copy started there judges it with no file open: looked at aside, for no
// longer than the watch's threshold, since that folder may lie on a server
// that is not the one watched; "cannot tell" past it.
files::LockVerdict LookAtWorkingFolder();

}  // namespace sharelock::check
