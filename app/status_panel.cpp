/*
 * Draws the three status rows from State and the sharing probe. ShowStatusPanel asks the probe and
 * returns its answer, which a caller can hand to ShowStatusPanelWith to redraw the rows without
 * asking again.
 */
#include "app/status_panel.h"

#include <optional>

#include "core/char_sets.h"
#include "core/number_text.h"
#include "platform/console/console.h"
#include "platform/files/shared_file.h"

using namespace sharelock::core;
using namespace sharelock::console;
using namespace sharelock::files;

namespace sharelock::app {

namespace {

// Written over whatever the rows hold, without blanking them first; the
// probe is asked (unless answered already) where row 2 needs it.
Flag DrawStatusPanel(std::optional<Flag> sharingInstalled) {
  MoveCursor(1, 1);
  if (State.FileOpen != False) {
    Print(StripTrailingBlanks(State.FileName));
    Print(" ");
  } else {
    Print("No File ");
  }
  Print("Is Open  ");
  if (State.FileOpen != False) {
    Print("Access=");
    Print(State.AccessChoice);
    Print("  ");
    Print("Lock=");
    Print(State.LockChoice);
    NewLine();
  }

  MoveCursor(2, 1);
  Print("SHARE is ");
  // Asked at most once a draw, after row 1 and the start of row 2 are printed; past this line the
  // optional holds a value.
  if (!sharingInstalled) sharingInstalled = SharingInstalled();
  if (*sharingInstalled == False) Print(" NOT ");
  Print("Installed");
  Print("  ");
  Print("Copy=");
  Print(State.CopyTag);
  NewLine();

  MoveCursor(3, 1);
  Print("Locked Record Number: ");
  // Zero stands for no locked record, so it is shown as a word.
  if (State.LockedRecord != 0) {
    Print(NumberToText(State.LockedRecord, StatusDigits));
  } else {
    Print("None");
  }
  NewLine();
  return *sharingInstalled;
}

}  // namespace

Flag ShowStatusPanel() { return DrawStatusPanel(std::nullopt); }

void ShowStatusPanelWith(Flag sharingInstalled) { DrawStatusPanel(sharingInstalled); }

// Turns the probe's bool into the Flag values that the panel compares and passes on.
Flag SharingInstalled() { return SharingSupportInstalled() ? True : False; }

}  // namespace sharelock::app
