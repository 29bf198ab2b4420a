#pragma once

namespace sharelock::ui {

// A TextAttribute byte: foreground in bits 0-3, background in bits 4-6,
// blink in bit 7.
int ForegroundOf(int attribute);  // 0..31, 16 and up meaning blinking
int BackgroundOf(int attribute);  // 0..7
void SetTextAttribute(int attribute);

}  // namespace sharelock::ui
