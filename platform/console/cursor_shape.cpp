/*
 * Reduces the PC cursor's scan lines to a style and chooses the escape sequences that show it,
 * asking the terminal's own description first and going by its name after that.
 */
#include "platform/console/cursor_shape.h"

namespace sharelock::console {

namespace {

// DECSCUSR parameters.
constexpr int DefaultShape = 0;
constexpr int SteadyBlock = 2;
constexpr int SteadyUnderline = 4;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

CursorStyle CursorStyleOf(int startLine, int stopLine) {
  const int thickness = stopLine - startLine;
  return thickness >= 0 && thickness <= 1 ? CursorStyle::Underline : CursorStyle::Block;
}

bool ShapeHidesCursor(int startLine) { return (startLine & 0x20) != 0; }

CursorShapeSequences CursorShapeSequencesFor(const std::string& term,
                                             const std::function<std::string(int)>& ss) {
  if (const std::string underline = ss(SteadyUnderline); !underline.empty()) {
    return {underline, ss(SteadyBlock), ss(DefaultShape)};
  }
  if (StartsWith(term, "xterm") || StartsWith(term, "vte") || StartsWith(term, "foot") ||
      StartsWith(term, "kitty") || StartsWith(term, "alacritty")) {
    return {"\x1b[4 q", "\x1b[2 q", "\x1b[0 q"};
  }
  // The Linux console: CSI ? size c, 2 underline, 8 full block, 0 default.
  if (term == "linux" || StartsWith(term, "linux-")) {
    return {"\x1b[?2c", "\x1b[?8c", "\x1b[?0c"};
  }
  // All three strings stay empty, which makes Available() false.
  return {};
}

}  // namespace sharelock::console
