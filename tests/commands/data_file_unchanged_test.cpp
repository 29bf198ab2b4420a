/*
 * Runs the read, lock, unlock, write, open and close commands on an open file holding each byte
 * value once, under the twelve pairs of access and lock letters, and compares the bytes after each
 * round. The writes tried there are abandoned or name a record number that is refused. A last
 * write, complete but through a read-only open, must fail with 75.
 */
#include <string>

#include "commands/lock_commands.h"
#include "commands/open_command.h"
#include "commands/read_command.h"
#include "commands/write_command.h"
#include "core/program_state.h"
#include "tests/commands/command_fixture.h"

using namespace sharelock::core;
using namespace sharelock::commands;
using namespace sharelock::test_support;

namespace {

using DataFileTest = CommandTest;

TEST_F(DataFileTest, NothingButAConfirmedWriteChangesTheDataFile) {
  std::string contents;
  for (int byte = 0; byte < 256; ++byte) contents += static_cast<char>(byte);
  PutFileBytes("DATA.DAT", contents);

  // Each command on its own keys, whatever the one before it left.
  const auto attempt = [this](std::initializer_list<std::string> keys, const Command& command) {
    Console.Keys.clear();
    Keys(keys);
    ErrorOf(command);
  };
  for (const std::string access : {"R", "W", "E"}) {
    for (const std::string lock : {"R", "W", "E", "S"}) {
      OpenDataFile(access, lock);
      attempt({"1", Enter, "k"}, ReadCommand);
      attempt({"2", Enter}, LockCommand);
      attempt({}, UnlockCommand);
      attempt({"1", Enter, "data", CtrlZ}, WriteCommand);
      attempt({"3E9", Enter, "data", Enter}, WriteCommand);
      attempt({"0", Enter, "data", Enter}, WriteCommand);
      attempt({"data.dat", Enter, "e", "s"}, OpenCommand);
      attempt({}, CloseCommand);
      // A number left recorded would make the next round's LockCommand stop at its already-locked
      // box.
      State.LockedRecord = 0;
      EXPECT_EQ(FileBytes("DATA.DAT"), contents) << access << lock;
    }
  }
  OpenDataFile("r", "s");
  Keys({"1", Enter, "data", Enter});
  EXPECT_EQ(ErrorOf(WriteCommand), 75);
  EXPECT_EQ(FileBytes("DATA.DAT"), contents);
}

}  // namespace
