/*
 * Defines the shared record and resets it by whole assignment.
 */
#include "core/program_state.h"

namespace sharelock::core {

ProgramState State;

void ResetProgramState() { State = ProgramState{}; }

}  // namespace sharelock::core
