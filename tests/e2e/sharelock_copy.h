#pragma once

// One copy of sharelock in its own terminal, in a folder it may share with
// other copies, driven step by step as a tester types. Each step waits for
// the screen that ends it (the status row it changes, the record line, the
// confirmation or a box) and leaves the copy back at its menu.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/common/temp_folder.h"
#include "tests/support/terminal_session.h"

// A fresh folder for the data file, removed with everything in it.
class DataFolder {
  sharelock::test_support::TempFolder folder_;

 public:
  std::string Bytes(const std::string& name) const {
    return sharelock::test_support::FileBytes(folder_.PathOf(name));
  }
  void Put(const std::string& name, const std::string& bytes) const {
    sharelock::test_support::PutFileBytes(folder_.PathOf(name), bytes);
  }
  bool Has(const std::string& name) const { return std::filesystem::exists(folder_.PathOf(name)); }

  const std::string Path = folder_.Path();
};

inline constexpr int NoBox = -1;

class SharelockCopy {
 public:
  SharelockCopy(const std::string& tag, const DataFolder& folder)
      : SharelockCopy(tag, folder.Path) {}
  // Started in `folder`, which the caller keeps.
  SharelockCopy(const std::string& tag, const std::string& folder)
      : Terminal(sharelock::test_support::SharelockBinary(), {tag}, Options(folder)) {}
  // A test build of the program, with `environment` ("NAME=value") added.
  SharelockCopy(const std::string& tag, const DataFolder& folder, const std::string& binary,
                const std::vector<std::string>& environment)
      : Terminal(binary, {tag}, Options(folder.Path, environment)) {}

  // The menu is up, with the copy's tag on the status rows.
  bool Started() {
    return Terminal.WaitForRow(5, "(O)pen,(R)ead,(W)rite,(L)ock,(U)nlock,(C)lose,(Q)uit");
  }

  void Type(std::string_view text) { Terminal.Type(text); }
  void Enter() { Terminal.Press(VTERM_KEY_ENTER); }
  void CtrlZ() { Terminal.PressCtrl('z'); }

  // Menu key and the entries of each command; what follows is the caller's
  // wait.
  void StartOpen(const std::string& name, const std::string& access, const std::string& lock) {
    Type("o");
    Type(name);
    Enter();
    Type(access);
    Type(lock);
  }
  void StartRead(const std::string& entry) {
    Type("r");
    Type(entry);
    Enter();
  }
  void StartWrite(const std::string& entry, const std::string& data) {
    Type("w");
    Type(entry);
    Enter();
    Type(data);
    Enter();
  }
  void StartLock(const std::string& entry) {
    Type("l");
    Type(entry);
    Enter();
  }

  // Waits until row 1 reads `status` with the prompts gone.
  bool ShowsStatus(int row, const std::string& status) {
    return Terminal.WaitFor(
        [&] { return Trimmed(Terminal.Row(row)) == status && Trimmed(Terminal.Row(10)).empty(); });
  }

  bool Opens(const std::string& name, const std::string& access, const std::string& lock) {
    StartOpen(name, access, lock);
    return ShowsStatus(
        1, UpperName(name) + " Is Open  Access=" + UpperName(access) + "  Lock=" + UpperName(lock));
  }
  bool Locks(int record) {
    StartLock(std::to_string(record));
    return ShowsStatus(3, "Locked Record Number:  " + std::to_string(record));
  }
  bool Unlocks() {
    Type("u");
    return ShowsStatus(3, "Locked Record Number: None");
  }
  bool Closes() {
    Type("c");
    return ShowsStatus(1, "No File Is Open");
  }

  // The record line's 50 cells as code-page-437 bytes, after the record was
  // shown and dismissed; empty when no record line came.
  std::string Reads(int record) {
    StartRead(std::to_string(record));
    const std::string start = "Record # " + std::to_string(record) + "=";
    // The cursor goes below the line once all of it is drawn.
    const bool shown = Terminal.WaitFor([&] {
      return Terminal.Row(11).find(start) != std::string::npos && Terminal.CursorRow() == 12 &&
             Terminal.CursorColumn() == 1;
    });
    if (!shown) return {};
    std::string cells = Terminal.RowCp437(11).substr(4 + start.size(), 50);
    Dismiss(11);
    return cells;
  }

  bool Writes(int record, const std::string& data) {
    StartWrite(std::to_string(record), data);
    if (!Terminal.WaitForRow(12, "Record Number " + std::to_string(record) + " added to file")) {
      return false;
    }
    Dismiss(12);
    return true;
  }

  // The text inside the box on row 13, once one is shown; the box is then
  // dismissed with a key that is no menu key. Empty when none came.
  std::string BoxText() {
    // Both side lines: the text between them is complete.
    std::string row;
    std::size_t first = 0;
    std::size_t last = 0;
    const bool shown = Terminal.WaitFor([&] {
      row = Terminal.RowCp437(13);
      first = row.find('\xba');
      last = first == std::string::npos ? first : row.find('\xba', first + 1);
      return last != std::string::npos;
    });
    if (!shown) return {};
    Dismiss(13);
    return row.substr(first + 1, last - first - 1);
  }

  // The number of the error box shown, or NoBox.
  int Error() {
    const std::string text = BoxText();
    const std::string label = " Error # :";
    if (text.rfind(label, 0) != 0) return NoBox;
    return std::stoi(text.substr(label.size()));
  }

  sharelock::test_support::TerminalSession Terminal;

 private:
  static sharelock::test_support::TerminalOptions Options(
      const std::string& folder, const std::vector<std::string>& environment = {}) {
    sharelock::test_support::TerminalOptions options;
    options.WorkingDirectory = folder;
    options.Environment = environment;
    return options;
  }

  static std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  static std::string UpperName(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  // A key that no menu takes; then the row is cleared by the menu's redraw.
  void Dismiss(int row) {
    const std::string shown = Terminal.Row(row);
    Type("x");
    Terminal.WaitFor(
        [&] { return Terminal.Row(row) != shown && Trimmed(Terminal.Row(10)).empty(); });
  }
};
