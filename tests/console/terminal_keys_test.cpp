// What terminals send, decoded with the key strings ncurses has from the
// terminal's terminfo entry, to PC key strings: the whole input path
// except the device around it.

#include <curses.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <clocale>

#include "platform/console/key_decoder.h"
#include "platform/console/terminal_input.h"

using namespace sharelock::console;

namespace {

std::string Extended(int scan) { return ExtendedKeyString(static_cast<unsigned char>(scan)); }

// ncurses on one end of a pseudo-terminal, set up as the device sets it
// up; the test types into the other end.
class TerminalKeys : public ::testing::Test {
 protected:
  void Start(const char* term) {
    std::setlocale(LC_ALL, "C.UTF-8");
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    input_ = fdopen(dup(slave_), "r");
    output_ = fdopen(dup(slave_), "w");
    screen_ = newterm(term, output_, input_);
    ASSERT_NE(screen_, nullptr) << term;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    keyok(KEY_SUSPEND, FALSE);
    keyboard_ = OpenTerminalKeyboard();
  }

  void TearDown() override {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (input_ != nullptr) fclose(input_);
    if (output_ != nullptr) fclose(output_);
    close(master_);
    close(slave_);
  }

  // As the device waits: for input, then for the rest of a key until the
  // escape delay runs out.
  std::vector<std::string> KeysOf(const std::string& bytes) {
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd readable{slave_, POLLIN, 0};
    poll(&readable, 1, 1000);
    std::vector<std::string> keys = TakeKeys(keyboard_, slave_, TerminalBytes::Maybe);
    while (EscapeWaitMs(keyboard_) >= 0) {
      poll(&readable, 1, EscapeWaitMs(keyboard_));
      const std::vector<std::string> more = TakeKeys(keyboard_, slave_, TerminalBytes::Maybe);
      keys.insert(keys.end(), more.begin(), more.end());
    }
    return keys;
  }

  struct Case {
    const char* Sent;
    std::string Key;
  };

  void ExpectKeys(std::initializer_list<Case> cases) {
    for (const Case& sent : cases) {
      EXPECT_EQ(KeysOf(sent.Sent), std::vector<std::string>{sent.Key}) << "sent " << sent.Sent + 1;
    }
  }

  int master_ = -1;
  int slave_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
  SCREEN* screen_ = nullptr;
  TerminalKeyboard keyboard_;
};

// xterm, VTE and tmux, in the keypad mode ncurses puts them in.
TEST_F(TerminalKeys, Xterm) {
  Start("xterm-256color");
  ExpectKeys({
      {"\x1bOH", Extended(71)},
      {"\x1b[H", Extended(71)},
      {"\x1bOA", Extended(72)},
      {"\x1b[5~", Extended(73)},
      {"\x1bOD", Extended(75)},
      {"\x1bOC", Extended(77)},
      {"\x1bOF", Extended(79)},
      {"\x1b[F", Extended(79)},
      {"\x1bOB", Extended(80)},
      {"\x1b[6~", Extended(81)},
      {"\x1b[2~", Extended(82)},
      {"\x1b[3~", Extended(83)},
      {"\x1bOP", Extended(59)},
      {"\x1bOS", Extended(62)},
      {"\x1b[15~", Extended(63)},
      {"\x1b[17~", Extended(64)},
      {"\x1b[21~", Extended(68)},
      {"\x1b[23~", Extended(133)},
      {"\x1b[24~", Extended(134)},
      {"\x1b[1;2P", Extended(84)},
      {"\x1b[15;2~", Extended(88)},
      {"\x1b[21;2~", Extended(93)},
      {"\x1b[1;5P", Extended(94)},
      {"\x1b[21;5~", Extended(103)},
      {"\x1b[1;3P", Extended(104)},
      {"\x1b[21;3~", Extended(113)},
      {"\x1b[1;5D", Extended(115)},
      {"\x1b[1;5C", Extended(116)},
      {"\x1b[1;5F", Extended(117)},
      {"\x1b[6;5~", Extended(118)},
      {"\x1b[1;5H", Extended(119)},
      {"\x1b[5;5~", Extended(132)},
      {"\x1bq", Extended(16)},
      {"\x1bp", Extended(25)},
      {"\x1b"
       "a",
       Extended(30)},
      {"\x1bl", Extended(38)},
      {"\x1bz", Extended(44)},
      {"\x1bm", Extended(50)},
      {"\x1b"
       "1",
       Extended(120)},
      {"\x1b"
       "0",
       Extended(129)},
      {"\x1b[Z", Extended(15)},
      {"\x1bOM", "\r"},
      {"\r", "\r"},
      {"\x7f", "\b"},
      {"\x1a", "\x1a"},
      {"\x03", "\x03"},
      {"\x1b", "\x1b"},
      {"\xc3\xa9", "\x82"},
      {"\xc2\xa0", "\xff"},  // no-break space: code page 437's last byte
      {"Q", "Q"},
  });
  EXPECT_EQ(KeysOf("\xe2\x82\xac"), std::vector<std::string>{}) << "euro sign";
}

// A paste: many keys at once, every one taken, in order.
TEST_F(TerminalKeys, ALongPasteLosesNothing) {
  Start("xterm-256color");
  std::string pasted;
  for (int i = 0; i < 300; ++i) pasted += static_cast<char>('a' + i % 26);
  std::vector<std::string> keys = KeysOf(pasted + "\x1b[A");
  for (int tries = 0; keys.size() < 301 && tries < 100; ++tries) {
    const std::vector<std::string> more = KeysOf("");
    keys.insert(keys.end(), more.begin(), more.end());
  }
  ASSERT_EQ(keys.size(), 301u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(keys[i], std::string(1, pasted[i])) << i;
  EXPECT_EQ(keys.back(), Extended(72));
}

// Over a slow link a key's bytes come in two reads: still one key, and the
// key typed after it follows it.
TEST_F(TerminalKeys, AKeySplitAcrossReadsIsOneKey) {
  Start("xterm-256color");
  ASSERT_EQ(write(master_, "x\x1b[1;", 5), 5);
  pollfd readable{slave_, POLLIN, 0};
  poll(&readable, 1, 1000);
  EXPECT_EQ(TakeKeys(keyboard_, slave_, TerminalBytes::Arrived), std::vector<std::string>{"x"});
  EXPECT_GE(EscapeWaitMs(keyboard_), 0);
  EXPECT_EQ(KeysOf("5Dy"), (std::vector<std::string>{Extended(115), "y"}));
  EXPECT_EQ(EscapeWaitMs(keyboard_), -1);
}

TEST_F(TerminalKeys, LinuxConsole) {
  Start("linux");
  ExpectKeys({
      {"\x1b[[A", Extended(59)},
      {"\x1b[[E", Extended(63)},
      {"\x1b[1~", Extended(71)},
      {"\x1b[4~", Extended(79)},
      {"\x1b[A", Extended(72)},
      {"\x1a", "\x1a"},  // its terminfo calls Ctrl+Z the suspend key
  });
}

TEST_F(TerminalKeys, Rxvt) {
  Start("rxvt");
  ExpectKeys({{"\x1b[7~", Extended(71)}, {"\x1b[8~", Extended(79)}});
}

}  // namespace
