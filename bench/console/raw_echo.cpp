// The floor for key-to-screen latency: a terminal in raw mode, each byte
// read written straight back at the start of the line. "q" ends it.

#include <termios.h>
#include <unistd.h>

int main() {
  termios user{};
  tcgetattr(STDIN_FILENO, &user);
  termios raw = user;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) == 1 && byte != 'q') {
    const char echo[2] = {'\r', byte};
    if (write(STDOUT_FILENO, echo, sizeof echo) != sizeof echo) break;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &user);
  return 0;
}
