#include "core/program_state.h"

ProgramState State;

void ResetProgramState() { State = ProgramState{}; }
