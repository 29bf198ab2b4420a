#pragma once

// The checker's soak (--soak) and its judge of a saved history (--judge):
// each runs, reports and gives the exit status (0 no violation, 1 a
// violation, 2 the soak or a report could not be made).

#include <optional>
#include <string>

#include "check/soak/soak_drive.h"

namespace sharelock::check {

struct SoakOutputs {
  bool Json = false;
  std::optional<std::string> Junit;
  std::optional<std::string> History;  // --history FILE
};

int SoakCommand(const SoakPlan& plan, const SoakOutputs& outputs);
int JudgeCommand(const std::string& historyFile, const SoakOutputs& outputs);

}  // namespace sharelock::check
