#pragma once

// The signals that end a checker's run (Ctrl+C, SIGTERM, SIGHUP), and
// holding them off for a step that a handler must see whole or not at all.

#include <csignal>

namespace sharelock::peer {

inline constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the ending signals; returns the mask to put back with
// sigprocmask(SIG_SETMASK, ...).
sigset_t BlockEndingSignals();

}  // namespace sharelock::peer
