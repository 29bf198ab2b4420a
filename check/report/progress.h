#pragma once

// A one-line progress indication on standard error, shown only when that is
// a terminal: a check on a slow network mount can take a while.
// "sharelock-check: round 2/5, Sharing rule 37/154".

#include <string>

namespace sharelock::check {

void StartProgress();
// Rounds 0 for a run whose number of rounds is not known (--for); a run of
// one round does not mention rounds.
void SetProgressRound(int round, int rounds);
void ShowProgress(const std::string& group, int checksDone, int checksPlanned);
void EndProgress();

}  // namespace sharelock::check
