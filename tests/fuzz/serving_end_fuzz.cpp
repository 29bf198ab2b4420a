// libFuzzer target: the bytes a peer sends once the greetings are done, as
// the serving end reads and carries them out, copies and all, in a folder
// where links to the outside, a device, a FIFO, a folder and a second name
// of an outside file lie under scratch names beside one plain scratch file.
// Whatever the bytes, nothing outside the folder may be read into a reply
// or changed, and nothing the serving end made may stay; a breach traps.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/link/serving_end.h"
#include "check/run/scratch_file.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::check;
using namespace sharelock::test_support;

namespace {

// Random, so that no input can write it in itself; looked for through a
// hash, so that the fuzzer's comparison tracing cannot learn it either.
std::string MadeSecret() {
  std::string secret(32, '\0');
  if (getrandom(secret.data(), secret.size(), 0) != static_cast<ssize_t>(secret.size())) {
    std::abort();
  }
  return secret;
}
const std::string Secret = MadeSecret();

std::uint64_t Hash(const char* bytes, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  }
  return hash;
}

// Whether any 16 bytes of the replies are the secret's first 16.
bool ShowsSecret(const std::string& replies) {
  constexpr std::size_t Window = 16;
  const std::uint64_t wanted = Hash(Secret.data(), Window);
  for (std::size_t at = 0; at + Window <= replies.size(); ++at) {
    if (Hash(replies.data() + at, Window) == wanted) return true;
  }
  return false;
}

struct Folders {
  TempFolder Served;
  TempFolder Outside;
  std::vector<std::string> Planted;  // the served folder's names, sorted
};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Scratch names 1 to 7 hold something planted; 8 and up are free. The
// folders go when the fuzzer ends.
const Folders& Planted() {
  static Folders folders;
  static const bool planted = [] {
    const auto in = [&](int number) { return folders.Served.PathOf(ScratchFileName(number)); };
    PutFileBytes(folders.Outside.PathOf("secret"), Secret);
    PutFileBytes(folders.Outside.PathOf("linked"), Secret);
    const bool made = symlink(folders.Outside.PathOf("secret").c_str(), in(1).c_str()) == 0 &&
                      symlink("/dev/zero", in(2).c_str()) == 0 &&
                      link(folders.Outside.PathOf("linked").c_str(), in(3).c_str()) == 0 &&
                      mkfifo(in(4).c_str(), 0600) == 0 &&
                      symlink(folders.Outside.PathOf("made").c_str(), in(6).c_str()) == 0 &&
                      mkdir(in(7).c_str(), 0700) == 0;
    PutFileBytes(in(5), "");
    folders.Planted = Names(folders.Served.Path());
    return made;
  }();
  if (!planted) std::abort();
  return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Folders& folders = Planted();
  const int input = memfd_create("requests", MFD_CLOEXEC);
  const int output = memfd_create("replies", MFD_CLOEXEC);
  const int folder = open(folders.Served.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (input < 0 || output < 0 || folder < 0 ||
      write(input, data, size) != static_cast<ssize_t>(size) || lseek(input, 0, SEEK_SET) != 0) {
    std::abort();
  }
  ServeRequests(input, output, folder);
  std::string replies(static_cast<std::size_t>(lseek(output, 0, SEEK_CUR)), '\0');
  if (pread(output, replies.data(), replies.size(), 0) != static_cast<ssize_t>(replies.size())) {
    std::abort();
  }
  close(input);
  close(output);
  close(folder);
  if (ShowsSecret(replies) || FileBytes(folders.Outside.PathOf("secret")) != Secret ||
      FileBytes(folders.Outside.PathOf("linked")) != Secret ||
      Names(folders.Outside.Path()) != std::vector<std::string>{"linked", "secret"} ||
      Names(folders.Served.Path()) != folders.Planted) {
    __builtin_trap();
  }
  // The plain scratch file starts each input empty.
  if (truncate(folders.Served.PathOf(ScratchFileName(5)).c_str(), 0) != 0) std::abort();
  return 0;
}
