#pragma once

// The file commands against the in-memory console and the real file layer,
// in a fresh temporary folder that is the working folder while a test runs.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/console/memory_console.h"
#include "tests/support/common/raised_error.h"
#include "tests/support/common/temp_folder.h"

inline const std::string Enter = "\r";
inline const std::string Esc = "\x1b";
inline const std::string CtrlZ = "\x1a";
inline const std::string Ins = sharelock::console::ExtendedKey(82);
inline const std::string Del = sharelock::console::ExtendedKey(83);
inline const std::string Up = sharelock::console::ExtendedKey(72);

using Command = std::function<void()>;

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Scripts keys: an extended key string (character 0 first) is one key,
  // any other string one key per character.
  void Keys(std::initializer_list<std::string> parts);

  // Runs `command` on the scripted keys; it must return having read them all.
  void Run(const Command& command);

  // Runs `command` until it waits for a key beyond the script, so that the
  // screen shows what the user sees while it waits (a box stays drawn).
  static void RunUntilWaiting(const Command& command);

  // Rows `first` to `last`, trailing blanks removed, one line each; a zero
  // byte shows as "~".
  static std::string Rows(int first, int last);

  // The three rows of a message box holding `text` at row 12, column 5, as
  // Rows(12, 14) shows them over blank rows.
  static std::string Box(const std::string& text);

  // Opens DATA.DAT (created when missing) through the Open command.
  void OpenDataFile(const std::string& access, const std::string& lock);

  static std::string FileBytes(const std::string& name);
  static void PutFileBytes(const std::string& name, const std::string& bytes);
  static bool FileExists(const std::string& name);

  sharelock::console::MemoryConsole Console;

 private:
  std::optional<sharelock::test_support::TempFolder> Made;
  std::string Folder;
  std::string PreviousFolder;
};
