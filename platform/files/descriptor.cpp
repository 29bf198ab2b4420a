#include "platform/files/descriptor.h"

#include <unistd.h>

namespace sharelock::files {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor_ = other.Release();
  }
  return *this;
}

int Descriptor::Release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

// No retry on EINTR: on Linux the descriptor is gone whatever close answers.
void Descriptor::Close() {
  if (descriptor_ >= 0) ::close(Release());
}

}  // namespace sharelock::files
