#include "platform/files/plain_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sharelock::files {

bool IsPlainFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

namespace {

// A regular file whose last name went while it was looked at: removed or
// replaced, not a file of another kind.
bool RemovedMeanwhile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 0;
}

// One look at the name and one open; `removed` when the file looked at lost
// its name meanwhile.
int LookAndOpen(int folder, const std::string& name, int flags, bool& notPlain, bool& removed) {
  removed = false;
  notPlain = false;
  struct stat status {};
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !IsPlainFile(status)) {
    removed = RemovedMeanwhile(status);
    notPlain = !removed;
    return -1;
  }
  const int descriptor =
      openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    notPlain = errno == ELOOP;
    return -1;
  }
  const int kept = KeepIfPlain(descriptor, notPlain);
  removed = kept < 0 && !notPlain && errno == ENOENT;
  return kept;
}

}  // namespace

bool IsNameInFolder(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int OpenPlainFile(int folder, const std::string& name, int flags, bool& notPlain) {
  notPlain = false;
  if (!IsNameInFolder(name)) {
    errno = EINVAL;
    return -1;
  }
  // The name may hold nothing by now (its folder emptied), or another file
  // (renamed over it), which is looked at in turn. A name whose files keep
  // going as they are looked at is refused, unless it is gone.
  constexpr int Looks = 8;
  for (int look = 0; look < Looks; ++look) {
    bool removed = false;
    const int descriptor = LookAndOpen(folder, name, flags, notPlain, removed);
    if (!removed) return descriptor;
  }
  struct stat status {};
  notPlain = fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
  errno = ENOENT;
  return -1;
}

int KeepIfPlain(int descriptor, bool& notPlain) {
  struct stat status {};
  const bool looked = fstat(descriptor, &status) == 0;
  int error = errno;
  notPlain = false;
  if (looked && IsPlainFile(status)) return descriptor;
  close(descriptor);
  if (looked && RemovedMeanwhile(status)) {
    error = ENOENT;
  } else {
    notPlain = looked;
  }
  errno = error;
  return -1;
}

}  // namespace sharelock::files
