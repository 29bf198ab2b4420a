#pragma once

namespace sharelock::commands {

void OpenCommand();

}  // namespace sharelock::commands
