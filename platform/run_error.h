#pragma once

#include <cstdint>

namespace sharelock {

// The one failure type of the program: a numbered run-time error. It is
// raised by the platform services and the conversions, and caught only by
// the error trap (or, before the trap is armed, by the program's entry).
struct RunError {
  std::int16_t Number;
};

[[noreturn]] inline void RaiseError(int number) {
  throw RunError{static_cast<std::int16_t>(number)};
}

}  // namespace sharelock
