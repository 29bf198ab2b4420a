/*
 * Drives OpenCommand through its name, access and lock prompts and checks State, the screen and
 * the disk. The two letters decide what this open may do and what a second open is denied. State
 * takes the answers before the open is tried, so an abandoned or refused open leaves the new name,
 * and the letters given so far, beside a file that is still the old one.
 */
#include "commands/open_command.h"

#include <string>
#include <vector>

#include "core/program_state.h"
#include "platform/files/shared_file.h"
#include "tests/commands/command_fixture.h"

using namespace sharelock::core;
using namespace sharelock::commands;
using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

using OpenCommandTest = CommandTest;

// The name is kept in upper case, padded with blanks to 30: 8 characters and 22 blanks.
const std::string Name30 = "DATA.DAT" + std::string(22, ' ');

TEST_F(OpenCommandTest, CreatesAMissingFileEmptyAndShowsThePromptsWithTheEchoes) {
  // Keys that no prompt takes are dropped without an echo.
  Keys({"data.dat", Enter, "x", "1", Esc, "e", "q", "s"});
  Run(OpenCommand);

  EXPECT_EQ(Rows(10, 12),
            "    Enter File Name To Open DATA.DAT\n"
            "     Select Access: (R)ead (W)rite R(e)ad/Write E\n"
            "     Select LOCK: (R)ead  (W)rite R(e)ad/Write (S)hared S\n");
  EXPECT_EQ(State.FileOpen, True);
  EXPECT_EQ(State.FileName, Name30);
  EXPECT_EQ(State.AccessChoice, "E");
  EXPECT_EQ(State.LockChoice, "S");
  EXPECT_EQ(State.PromptRow, 12);
  EXPECT_TRUE(FileExists("DATA.DAT"));
  EXPECT_EQ(FileBytes("DATA.DAT"), "");
}

TEST_F(OpenCommandTest, ReadOnlyAccessStillCreatesTheFile) {
  OpenDataFile("r", "r");
  EXPECT_TRUE(FileExists("DATA.DAT"));
  EXPECT_EQ(FileBytes("DATA.DAT"), "");
}

// Each row of the open table: what this open may do, and what it denies a
// second open of the same file (made here under another file number).
struct OpenRow {
  const char* Access;
  const char* Lock;
  bool Reads;
  bool Writes;
  bool DeniesRead;
  bool DeniesWrite;
};

// The access letter settles the first two flags and the lock letter the last two. As a lock, R
// denies others reading, W writing, E both and S neither, so W with E may write but not read, and
// shuts a second reader and a second writer out.
const std::vector<OpenRow> OpenTable = {
    {"R", "R", true, false, true, false}, {"R", "W", true, false, false, true},
    {"R", "E", true, false, true, true},  {"R", "S", true, false, false, false},
    {"W", "R", false, true, true, false}, {"W", "W", false, true, false, true},
    {"W", "E", false, true, true, true},  {"W", "S", false, true, false, false},
    {"E", "R", true, true, true, false},  {"E", "W", true, true, false, true},
    {"E", "E", true, true, true, true},   {"E", "S", true, true, false, false},
};

// Closes again inside the same call, so a successful probe leaves nothing open to disturb the next
// one. A refused open skips the close.
int SecondOpenError(FileAccess access) {
  return ErrorOf([access] {
    OpenRecordFile("DATA.DAT", DataFileNumber + 1, RecordLength, access, FileDeny::None);
    CloseRecordFile(DataFileNumber + 1);
  });
}

TEST_F(OpenCommandTest, EachRowOfTheOpenTableOpensWithItsAccessAndSharingMode) {
  for (const OpenRow& row : OpenTable) {
    SCOPED_TRACE(std::string(row.Access) + row.Lock);
    OpenDataFile(row.Access, row.Lock);
    // Record 1 may not exist yet, but a read past the end raises nothing, so a 75 here comes from
    // the access.
    EXPECT_EQ(ErrorOf([] {
                std::string buffer(RecordLength, '\0');
                ReadRecord(DataFileNumber, 1, buffer);
              }),
              row.Reads ? 0 : 75);
    EXPECT_EQ(ErrorOf([] { WriteRecord(DataFileNumber, 1, "x"); }), row.Writes ? 0 : 75);
    EXPECT_EQ(SecondOpenError(FileAccess::Read), row.DeniesRead ? 70 : 0);
    EXPECT_EQ(SecondOpenError(FileAccess::Write), row.DeniesWrite ? 70 : 0);
    CloseRecordFile(DataFileNumber);
    // CloseRecordFile goes round CloseCommand, so the flag is reset by hand before the next row
    // opens.
    State.FileOpen = False;
  }
}

// What an Open that does not get as far as the request leaves behind, with
// another file open under the old letters.
struct AbandonCase {
  const char* What;
  std::vector<std::string> Keys;
  std::string AccessChoice;
  std::string LockChoice;
  // Rows 10 to 12 after the command, with trailing blanks cut and a zero byte shown as ~.
  std::string Rows;
};

// Ins and Del arrive as a zero byte and a scan code, 82 and 83, which are the codes of R and S.
// The prompts let them through, but the two-byte answer equals no letter of the open table, so no
// file is opened.
const std::vector<AbandonCase> AbandonCases = {
    {"Ctrl+Z in the name field",
     {"new.dat", CtrlZ},
     "R",
     "S",
     "    Enter File Name To Open NEW.DAT\n\n\n"},
    {"Ctrl+Z at the access prompt: no echo, no lock prompt",
     {"new.dat", Enter, "x", CtrlZ},
     CtrlZ,
     "S",
     "    Enter File Name To Open NEW.DAT\n"
     "     Select Access: (R)ead (W)rite R(e)ad/Write\n\n"},
    {"Ctrl+Z at the lock prompt: echoed",
     {"new.dat", Enter, "w", CtrlZ},
     "W",
     CtrlZ,
     "    Enter File Name To Open NEW.DAT\n"
     "     Select Access: (R)ead (W)rite R(e)ad/Write W\n"
     "     Select LOCK: (R)ead  (W)rite R(e)ad/Write (S)hared \x1a\n"},
    {"Ins at the access prompt passes as its scan code R",
     {"new.dat", Enter, Ins, "s"},
     Ins,
     "S",
     "    Enter File Name To Open NEW.DAT\n"
     "     Select Access: (R)ead (W)rite R(e)ad/Write ~R\n"
     "     Select LOCK: (R)ead  (W)rite R(e)ad/Write (S)hared S\n"},
    {"Del at the lock prompt passes as its scan code S",
     {"new.dat", Enter, "e", Del},
     "E",
     Del,
     "    Enter File Name To Open NEW.DAT\n"
     "     Select Access: (R)ead (W)rite R(e)ad/Write E\n"
     "     Select LOCK: (R)ead  (W)rite R(e)ad/Write (S)hared ~S\n"},
};

TEST_F(OpenCommandTest, AnOpenThatIsAbandonedOrNamesNoRowOpensNothing) {
  for (const AbandonCase& abandon : AbandonCases) {
    SCOPED_TRACE(abandon.What);
    OpenDataFile("r", "s");
    // The keys sit in a vector, so they are queued one call at a time, each call adding to those
    // waiting.
    for (const std::string& key : abandon.Keys) Keys({key});
    Run(OpenCommand);
    EXPECT_EQ(Rows(10, 12), abandon.Rows);
    EXPECT_EQ(State.FileName, "NEW.DAT" + std::string(23, ' '));
    EXPECT_EQ(State.AccessChoice, abandon.AccessChoice);
    // Where the lock prompt was not reached, this is still the S of the open before.
    EXPECT_EQ(State.LockChoice, abandon.LockChoice);
    // The flag still speaks of DATA.DAT, opened at the top of the round.
    EXPECT_EQ(State.FileOpen, True);
    EXPECT_FALSE(FileExists("NEW.DAT"));
    CloseRecordFile(DataFileNumber);
    State.FileOpen = False;
  }
}

TEST_F(OpenCommandTest, KeysThatEndTheNameEditOtherwiseStartTheFieldAgain) {
  // Each new pass starts at the first position, in insert mode.
  Keys({"ab", Esc, "c", Up, "d", Enter, "e", "s"});
  Run(OpenCommand);
  // The passes build AB, then CAB, then DCAB, which Enter accepts.
  EXPECT_EQ(State.FileName, "DCAB" + std::string(26, ' '));
  EXPECT_TRUE(FileExists("DCAB"));
}

TEST_F(OpenCommandTest, ASecondOpenIsRefusedAndTheFirstFileStaysOpen) {
  OpenDataFile("e", "s");
  Keys({"other.dat", Enter, "r", "r"});
  EXPECT_EQ(ErrorOf(OpenCommand), 55);
  EXPECT_EQ(State.FileOpen, True);
  // State already names the refused file, while the file number still belongs to DATA.DAT.
  EXPECT_EQ(State.FileName, "OTHER.DAT" + std::string(21, ' '));
  EXPECT_EQ(State.AccessChoice, "R");
  EXPECT_EQ(State.LockChoice, "R");
  EXPECT_FALSE(FileExists("OTHER.DAT"));
  // A write through the number shows which file it reaches, which State.FileName no longer tells.
  WriteRecord(DataFileNumber, 1, "still the first file");
  EXPECT_EQ(FileBytes("DATA.DAT").substr(0, 20), "still the first file");
}

TEST_F(OpenCommandTest, RefusedNamesRaiseTheirNumbers) {
  // Wildcards in a name raise 64, and a folder that does not exist raises 76.
  const std::vector<std::pair<std::string, int>> cases = {
      {"da*.dat", 64}, {"d?.dat", 64}, {"nofolder/x.dat", 76}};
  for (const auto& [name, number] : cases) {
    SCOPED_TRACE(name);
    Keys({name, Enter, "e", "s"});
    EXPECT_EQ(ErrorOf(OpenCommand), number);
    EXPECT_EQ(State.FileOpen, False);
  }
}

}  // namespace
