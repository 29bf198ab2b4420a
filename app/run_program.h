#pragma once

#include <string>

struct ConsoleDevice;

// The whole run on `device` with the command tail `tail`: start-up, restart
// point and command loop, until the run ends. Returns the exit status.
int RunProgram(ConsoleDevice& device, const std::string& tail);
