#pragma once

void LockCommand();
void UnlockCommand();
void CloseCommand();
