/*
 * Splits an attribute byte into its two colours and sets them: 158 gives foreground 30 (14, plus
 * 16 for blink) and background 1.
 */
#include "ui/colour_attributes.h"

#include "platform/console/console.h"

using namespace sharelock::console;

namespace sharelock::ui {

int ForegroundOf(int attribute) { return attribute % 16 + (attribute >= 128 ? 16 : 0); }

int BackgroundOf(int attribute) { return (attribute > 127 ? attribute - 128 : attribute) / 16; }

void SetTextAttribute(int attribute) {
  SetColours(ForegroundOf(attribute), BackgroundOf(attribute));
}

}  // namespace sharelock::ui
