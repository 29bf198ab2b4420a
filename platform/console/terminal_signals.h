#pragma once

// The signals the terminal console answers. Installed before ncurses starts,
// so that ncurses keeps its hands off them:
// - SIGINT, SIGTERM, SIGHUP act as Ctrl+Break (RequestBreak in console.h);
// - SIGTSTP, SIGTTIN, SIGTTOU stop the program the user's way: in the
//   foreground the stop waits for the device, which gives the terminal
//   back first (TakeStopSignal, StopProcess); in the background, where the
//   terminal is someone else's, it is taken at once;
// - SIGWINCH marks a resize, SIGCONT a return from a stop (the shell may
//   have put its own modes on the terminal meanwhile);
// - fatal signals put the terminal back with async-signal-safe calls only,
//   then take their previous course.
// Every signal that is caught also makes the wake descriptor readable, so a
// wait in poll() ends at once and never misses one.

#include <termios.h>

#include <string_view>

namespace sharelock::console {

// `terminalFd` is the controlling terminal, whose foreground the stop
// signals look at.
void InstallTerminalSignals(int terminalFd);
void RemoveTerminalSignals();

// The end of the run has begun: the signals that would end or stop it
// otherwise (the break and stop signals, SIGQUIT) are held off until the
// process exits, so that the exit the run chose stands.
void BlockEndingSignals();

// What a fatal signal writes to `fd` and which modes it sets on it.
void SetEmergencyRestore(int fd, const termios& modes, std::string_view bytes);
void ClearEmergencyRestore();

// Readable once a caught signal has arrived; DrainWakeDescriptor empties it.
int WakeDescriptor();
void DrainWakeDescriptor();

bool BreakSignalled();
bool TakeResizeSignal();    // true once for each run of SIGWINCHes
bool TakeContinueSignal();  // likewise for SIGCONT
int TakeStopSignal();       // the stop signal waiting for the device, or 0

// Whether the program's group has the terminal's foreground.
bool InForeground();

// Takes the stop `signal` asks for; returns once the program is continued,
// or at once where the kernel drops the stop (an orphaned group: no shell
// to continue it).
void StopProcess(int signal);

}  // namespace sharelock::console
