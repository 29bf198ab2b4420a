#pragma once

// The restart point followed by the command loop; never returns (the run
// ends by EndOfRun).
[[noreturn]] void Restart();

// One pass of the menu: clear, status rows, menu, key, echo, dispatch,
// status rows.
void CommandLoop();

// "END OF JOB", the beep, all files closed, the end of the run.
[[noreturn]] void QuitSequence();
