#pragma once

#include <string>

#include "platform/console/console_device.h"

namespace sharelock::app {

// The whole run on `device` with the command tail `tail`: start-up, restart
// point and command loop, until the run ends. Returns the exit status.
int RunProgram(console::ConsoleDevice& device, const std::string& tail);

}  // namespace sharelock::app
