// Stands in for a program at the other end of --peer that is not the serving
// end the checker expects: "version" answers the greeting as a serving end
// of another protocol version would; "chatter" prints a line of text.
// "garble N" sits on the way to a serving end: it passes N frames on whole,
// then one with the unknown action 99, and ends.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "check/peer/peer_wire.h"

using namespace sharelock::peer;

namespace {

bool ReadExactly(std::string& bytes) {
  for (std::size_t got = 0; got < bytes.size();) {
    const ssize_t n = read(STDIN_FILENO, bytes.data() + got, bytes.size() - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

int Garble(int whole) {
  for (int frame = 0;; ++frame) {
    std::string header(4, '\0');
    if (!ReadExactly(header)) return 0;
    std::uint32_t size = 0;
    for (char byte : header) size = (size << 8) | static_cast<unsigned char>(byte);
    std::string bytes(size, '\0');
    if (!ReadExactly(bytes)) return 0;
    if (frame == whole && size > 0) bytes[0] = 99;  // the action
    bytes.insert(0, header);
    if (write(STDOUT_FILENO, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        frame == whole) {
      return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "version") == 0) {
    Greeting theirs;
    ReceiveGreeting(STDIN_FILENO, theirs, 5000);
    Greeting ours;
    ours.ProtocolVersion = WireProtocolVersion + 98;
    ours.Role = WireRole::ServingEnd;
    return SendGreeting(STDOUT_FILENO, ours) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "garble") == 0) return Garble(std::atoi(argv[2]));
  static constexpr char Line[] = "Welcome to ws2!\n";
  return write(STDOUT_FILENO, Line, sizeof Line - 1) > 0 ? 0 : 1;
}
