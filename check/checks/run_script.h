#pragma once

// The one interpreter of the checks' scripts (check_steps.h): each step
// asked of its copy in turn and judged against what it says the answer must
// be.

#include <string>
#include <vector>

#include "check/checks/check_result.h"
#include "check/checks/check_steps.h"
#include "check/link/copy_set.h"

namespace sharelock::check {

// Runs the steps in order, adding an outcome to `group` for each that checks.
// A step retried after a holder died adds how long the release took.
void RunScript(CopySet& copies, const std::vector<ScriptStep>& script, CheckGroup& group);

// A group of its own from one script; the copies close everything after it.
CheckGroup RunScriptGroup(CopySet& copies, std::string id, std::string title,
                          const std::vector<ScriptStep>& script);

// Closes whatever the copies still hold, so that the next group starts clean.
void CloseEverything(CopySet& copies);

}  // namespace sharelock::check
