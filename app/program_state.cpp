/*
 * Defines the one shared State and resets it by assigning a fresh ProgramState.
 */
#include "app/program_state.h"

ProgramState State;

void ResetProgramState() { State = ProgramState{}; }
