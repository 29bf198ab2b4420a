// Stands in for a program at the other end of --peer that is not the serving
// end the checker expects: "version" answers the greeting as a serving end
// of another protocol version would; "chatter" prints a line of text.

#include <unistd.h>

#include <cstring>

#include "check/peer_wire.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "version") == 0) {
    Greeting theirs;
    ReceiveGreeting(STDIN_FILENO, theirs, 5000);
    Greeting ours;
    ours.ProtocolVersion = WireProtocolVersion + 98;
    ours.Role = WireRole::ServingEnd;
    return SendGreeting(STDOUT_FILENO, ours) ? 0 : 1;
  }
  static constexpr char Line[] = "Welcome to ws2!\n";
  return write(STDOUT_FILENO, Line, sizeof Line - 1) > 0 ? 0 : 1;
}
