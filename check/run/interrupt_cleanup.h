#pragma once

// Ctrl+C, SIGTERM and SIGHUP end a run without leaving anything behind: the
// peers are ended, the scratch file removed, and the checker exits with
// 128 + the signal number.

namespace sharelock::check {

void ArmInterruptCleanup();

// The end of a run: ends any peer left, removes the scratch file, and puts
// the default actions back, with no signal able to come in between.
void CleanUpAndDisarm();

}  // namespace sharelock::check
