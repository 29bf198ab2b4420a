#pragma once

namespace sharelock::commands {

void WriteCommand();

}  // namespace sharelock::commands
