#pragma once

#include <optional>

#include "core/program_state.h"

namespace sharelock::app {

// The restart point followed by the command loop; never returns (the run
// ends by EndOfRun).
[[noreturn]] void Restart();

// One pass of the menu: clear, status rows, menu, key, echo, dispatch,
// status rows. The status rows after the clear are drawn with `sharing`,
// the sharing probe's answer at the end of the previous pass, when there
// is one: only the clear lies between the two draws. The answer of this
// pass's last draw is left in it.
void CommandLoop(std::optional<core::Flag>& sharing);

// "END OF JOB", the beep, all files closed, the end of the run.
[[noreturn]] void QuitSequence();

// Q pressed while a file-service call has not returned ends the run as
// the quit sequence does, by the console beside the call.
void QuitAlsoBesideCalls();

}  // namespace sharelock::app
