#pragma once

// All mutable state of the program, in one record that every routine reads
// and writes directly, and the fixed values several routines share.

#include <cstdint>
#include <string>

#include "platform/files/data_file.h"

namespace sharelock::core {

using Flag = std::int16_t;  // -1 true, 0 false; any non-zero value is true

inline constexpr Flag True = -1;
inline constexpr Flag False = 0;

inline constexpr int BoxAttribute = 79;  // bright white on red

inline constexpr int StartForeground = 7;
inline constexpr int StartBackground = 1;
inline constexpr int MenuRow = 5;
inline constexpr int MenuColumn = 5;
inline constexpr int PromptRowFirst = 10;
inline constexpr int PromptColumn = 5;
inline constexpr int BoxRow = 12;
inline constexpr int BoxColumn = 5;
inline constexpr int EndLineRow = 22;

inline constexpr int FileNameWidth = 30;
inline constexpr int RecordTextWidth = 4;
inline constexpr int WriteRecordTextWidth = 3;

struct ProgramState {
  // File and lock state.
  Flag FileOpen = False;
  std::string FileName;
  std::string AccessChoice;
  std::string LockChoice;
  std::int16_t LockedRecord = 0;

  // Run state.
  std::string CopyTag;
  Flag ErrorFlag = False;
  std::string MenuKey;

  // Entry state.
  std::int16_t PromptRow = 0;
  std::int16_t PromptCol = 0;
  std::int16_t ExitKey = 0;
  std::string RecordText;
  std::string AnyKey;

  // Read command.
  std::int16_t ReadRecordNumber = 0;

  // Write command.
  std::string WriteRecordText;
  std::string RecordData;
  std::string RecordBuffer = std::string(files::RecordLength, '\0');

  // Field editor.
  Flag InsertMode = False;
  std::int16_t CursorBottomLine = 0;
  Flag EditorInitDone = False;

  // Message box.
  Flag VideoChecked = False;
  std::uint16_t VideoSegment = 0;
};

extern ProgramState State;

// Every field back to zero or empty, as at program start.
void ResetProgramState();

}  // namespace sharelock::core
