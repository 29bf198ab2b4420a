#pragma once

#include "core/program_state.h"

namespace sharelock::app {

// Rows 1 to 3: the open file and its letters, the sharing support and the
// copy tag, the locked record. Leaves the cursor at row 4, column 1.
// Returns the probe's answer that row 2 shows.
core::Flag ShowStatusPanel();

// The same rows with an answer the probe gave at a draw just before, with
// nothing in between that could change it.
void ShowStatusPanelWith(core::Flag sharingInstalled);

// True (-1) when file-sharing support is taken to be installed.
core::Flag SharingInstalled();

}  // namespace sharelock::app
