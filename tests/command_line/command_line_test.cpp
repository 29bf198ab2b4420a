/*
 * Checks NextOption by turning whole command lines into short strings. Parse calls it until it
 * returns -1 or '?', and the tables of cases go through Parse, so one comparison covers the
 * letters, their values, their order and the words left over. Between calls the place reached is
 * kept in getopt_long's globals, which Parse resets for each case. The last test checks the
 * version text.
 */
#include "platform/command_line/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sharelock::command_line;

namespace {

const option LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"json", no_argument, nullptr, 'J'},
    {"junit", required_argument, nullptr, 'j'},
    {nullptr, 0, nullptr, 0},
};

// The options read from `words` (after the program's name), as their letters
// with their values, then "|" and the words left (in the order getopt_long
// leaves them); or the problem.
std::string Parse(std::vector<std::string> words, const char* shortOptions = "+:hj:") {
  // Reading starts at argv[1], so without a program name the first word of a case would be
  // skipped. Inserting after the pointers below are taken could leave them dangling.
  words.insert(words.begin(), "program");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  // Zero, not 1, makes glibc also forget its place inside a cluster such as "-xh", left half read
  // when a case stops at 'x'.
  optind = 0;  // getopt_long starts afresh
  std::string read;
  std::string problem;
  for (;;) {
    const int option = NextOption(argc, argv.data(), shortOptions, LongOptions, problem);
    if (option == -1) break;
    // Letters read so far are dropped: "--json -xh" gives the problem alone, without "J".
    if (option == '?') return problem;
    read += static_cast<char>(option);
    if (optarg != nullptr) read += std::string("=") + optarg;
    read += " ";
  }
  read += "|";
  for (int word = optind; word < argc; ++word) read += std::string(" ") + argv[word];
  return read;
}

// A unique beginning such as "--jun" is enough for a long option. The first "--" is swallowed and
// a second is an ordinary word, as is a lone "-".
TEST(NextOption, ReadsOptionsUntilTheFirstOtherWord) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "|"},
      {{"-h"}, "h |"},
      {{"--help", "--json"}, "h J |"},
      {{"--jun", "out.xml"}, "j=out.xml |"},
      {{"--junit=out.xml", "folder"}, "j=out.xml | folder"},
      {{"-jout.xml", "-h"}, "j=out.xml h |"},
      {{"folder", "--help"}, "| folder --help"},
      {{"--", "-h"}, "| -h"},
      {{"-h", "--", "--"}, "h | --"},
      {{"-", "-h"}, "| - -h"},
  };
  for (const auto& [words, read] : cases) {
    EXPECT_EQ(Parse(words), read) << ::testing::PrintToString(words);
  }
}

// A bad letter is tried both first and last in its cluster, since optind moves past a word only
// once its last letter is read.
TEST(NextOption, SaysWhatIsWrongWithAWord) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--versoin"}, "unknown option '--versoin'"},
      {{"--versoin=1"}, "unknown option '--versoin'"},
      {{"--j"}, "option '--j' is ambiguous"},  // --json or --junit
      {{"--ju"}, "option '--ju' needs a value"},
      {{"-x"}, "unknown option '-x'"},
      {{"-xh"}, "unknown option '-x'"},
      {{"-hx"}, "unknown option '-x'"},
      {{"--json", "-hx"}, "unknown option '-x'"},
      {{"--json", "-xh"}, "unknown option '-x'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--\x1b[2J"}, "unknown option '--\\x1b[2J'"},
      {{"--\xc2\x9b"
        "2J"},
       "unknown option '--\\xc2\\x9b2J'"},
      {{"-\x7f"}, "unknown option '-\\x7f'"},
      {{"--junit"}, "option '--junit' needs a value"},
      {{"-h", "-j"}, "option '-j' needs a value"},
  };
  for (const auto& [words, problem] : cases) {
    EXPECT_EQ(Parse(words), problem) << ::testing::PrintToString(words);
  }
}

// Without "+", as for a folder given before its options.
TEST(NextOption, ReadsOptionsAfterOtherWordsToo) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"folder", "--json", "-h"}, "J h | folder"},
      {{"folder", "--junit", "out.xml", "more"}, "j=out.xml | folder more"},
      {{"folder", "--", "--json"}, "| folder --json"},
      {{"folder", "-xh"}, "unknown option '-x'"},
      {{"folder", "--j"}, "option '--j' is ambiguous"},
      {{"folder", "--help=yes"}, "option '--help' takes no value"},
      {{"folder", "--junit"}, "option '--junit' needs a value"},
      {{"folder", "other", "-j"}, "option '-j' needs a value"},
  };
  for (const auto& [words, read] : cases) {
    // The leading ':' stays, as it makes getopt_long tell a missing value from an unknown option.
    EXPECT_EQ(Parse(words, ":hj:"), read) << ::testing::PrintToString(words);
  }
}

TEST(VersionText, NameVersionThenTheLicence) {
  const std::string text = VersionText("sharelock-check");
  EXPECT_TRUE(text.starts_with("sharelock-check " SHARELOCK_VERSION "\n")) << text;
  EXPECT_NE(text.find("\nLicense MIT"), std::string::npos) << text;
}

}  // namespace
