/*
 * Commands that lock and unlock one record and close its file.
 */
#pragma once

namespace sharelock::commands {

void LockCommand();
void UnlockCommand();
void CloseCommand();

}  // namespace sharelock::commands
