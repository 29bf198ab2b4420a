#pragma once

// sharelock-check FOLDER: the checks run, reported and given an exit status
// (0 every check passed, 1 one failed, 2 the folder, the peer or a report
// could not be used).

#include <optional>
#include <string>

#include "check/run/run_checks.h"

namespace sharelock::check {

// As it starts every line on standard error.
inline constexpr char CheckerName[] = "sharelock-check";

struct CheckPlan {
  std::string Folder;
  std::optional<std::string> PeerCommand;  // --peer
  RunLength Length;
};

struct CheckOutputs {
  bool Json = false;
  std::optional<std::string> Junit;  // --junit FILE
};

int CheckCommand(const CheckPlan& plan, const CheckOutputs& outputs);

}  // namespace sharelock::check
