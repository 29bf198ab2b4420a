#pragma once

// The signals the terminal console answers. Installed before ncurses starts,
// so that ncurses keeps its hands off them:
// - SIGINT, SIGTERM, SIGHUP act as Ctrl+Break (RequestBreak in console.h);
// - SIGWINCH marks a resize, SIGCONT a return from a stop (the shell may
//   have put its own modes on the terminal meanwhile);
// - fatal signals put the terminal back with async-signal-safe calls only,
//   then take their previous course.
// Every signal that is caught also makes the wake descriptor readable, so a
// wait in poll() ends at once and never misses one.

#include <termios.h>

#include <string_view>

void InstallTerminalSignals();
void RemoveTerminalSignals();

// What a fatal signal writes to `fd` and which modes it sets on it.
void SetEmergencyRestore(int fd, const termios& modes, std::string_view bytes);
void ClearEmergencyRestore();

// Readable once a caught signal has arrived; DrainWakeDescriptor empties it.
int WakeDescriptor();
void DrainWakeDescriptor();

bool BreakSignalled();
bool TakeResizeSignal();    // true once for each run of SIGWINCHes
bool TakeContinueSignal();  // likewise for SIGCONT
