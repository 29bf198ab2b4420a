#pragma once

#include "core/program_state.h"

// Rows 1 to 3: the open file and its letters, the sharing support and the
// copy tag, the locked record. Leaves the cursor at row 4, column 1.
void ShowStatusPanel();

// True (-1) when file-sharing support is taken to be installed.
Flag SharingInstalled();
