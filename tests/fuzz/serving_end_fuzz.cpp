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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check/link/serving_end.h"
#include "check/run/scratch_file.h"

using namespace sharelock::check;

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
  std::string Served;
  std::string Outside;
  std::vector<std::string> Planted;  // the served folder's names, sorted
};

std::string MadeFolder() {
  std::string pattern = "/tmp/sharelock-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Scratch names 1 to 7 hold something planted; 8 and up are free.
const Folders& Planted() {
  static const Folders folders = [] {
    Folders made{MadeFolder(), MadeFolder(), {}};
    const auto in = [&](int number) { return made.Served + "/" + ScratchFileName(number); };
    Put(made.Outside + "/secret", Secret);
    Put(made.Outside + "/linked", Secret);
    bool planted = symlink((made.Outside + "/secret").c_str(), in(1).c_str()) == 0 &&
                   symlink("/dev/zero", in(2).c_str()) == 0 &&
                   link((made.Outside + "/linked").c_str(), in(3).c_str()) == 0 &&
                   mkfifo(in(4).c_str(), 0600) == 0 &&
                   symlink((made.Outside + "/made").c_str(), in(6).c_str()) == 0 &&
                   mkdir(in(7).c_str(), 0700) == 0;
    Put(in(5), "");
    if (!planted) std::abort();
    made.Planted = Names(made.Served);
    return made;
  }();
  return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Folders& folders = Planted();
  const int input = memfd_create("requests", MFD_CLOEXEC);
  const int output = memfd_create("replies", MFD_CLOEXEC);
  const int folder = open(folders.Served.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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
  if (ShowsSecret(replies) || Bytes(folders.Outside + "/secret") != Secret ||
      Bytes(folders.Outside + "/linked") != Secret ||
      Names(folders.Outside) != std::vector<std::string>{"linked", "secret"} ||
      Names(folders.Served) != folders.Planted) {
    __builtin_trap();
  }
  // The plain scratch file starts each input empty.
  if (truncate((folders.Served + "/" + ScratchFileName(5)).c_str(), 0) != 0) std::abort();
  return 0;
}
