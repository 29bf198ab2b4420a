#pragma once

// The error number a call raised, 0 when it raised none.

#include <functional>

#include "platform/run_error.h"

namespace sharelock::test_support {

inline int ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunError& error) {
    return error.Number;
  }
  return 0;
}

}  // namespace sharelock::test_support
