#include "commands/open_command.h"

#include <array>
#include <optional>
#include <string>

#include "commands/command_entry.h"
#include "core/keys.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/files/shared_file.h"

namespace {

// The open table: each access letter with each lock letter is one of its
// twelve rows.
struct AccessLetter {
  const char* Letter;
  FileAccess Access;
};
struct LockLetter {
  const char* Letter;
  FileDeny Deny;
};

constexpr std::array<AccessLetter, 3> AccessLetters{{
    {"R", FileAccess::Read},
    {"W", FileAccess::Write},
    {"E", FileAccess::ReadWrite},
}};

constexpr std::array<LockLetter, 4> LockLetters{{
    {"R", FileDeny::Read},
    {"W", FileDeny::Write},
    {"E", FileDeny::ReadWrite},
    {"S", FileDeny::None},
}};

template <typename Table>
auto RowFor(const Table& table, const std::string& choice)
    -> std::optional<typename Table::value_type> {
  for (const auto& row : table) {
    if (choice == row.Letter) return row;
  }
  return std::nullopt;
}

}  // namespace

void OpenCommand() {
  ShowFirstPrompt("Enter File Name To Open ");
  State.FileName.clear();
  State.PromptRow = static_cast<std::int16_t>(CursorRow());
  EditEntry(State.FileName, FileNameWidth, True);
  if (!EntryAccepted()) return;

  MoveToNextPromptLine();
  Print(" Select Access: (R)ead (W)rite R(e)ad/Write ");
  State.AccessChoice = ReadAcceptedKey("RWE" + AbandonKey);
  if (State.AccessChoice == AbandonKey) return;
  Print(State.AccessChoice);

  MoveToNextPromptLine();
  Print(" Select LOCK: (R)ead  (W)rite R(e)ad/Write (S)hared ");
  State.LockChoice = ReadAcceptedKey("RWES" + AbandonKey);
  Print(State.LockChoice);

  const auto access = RowFor(AccessLetters, State.AccessChoice);
  const auto lock = RowFor(LockLetters, State.LockChoice);
  if (access && lock) {
    OpenRecordFile(State.FileName, DataFileNumber, RecordLength, access->Access, lock->Deny);
    State.FileOpen = True;
  }
}
