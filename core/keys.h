#pragma once

// Key codes as the program forms them from key strings: one character gives
// its code, an extended key (character 0, then the scan code) minus the scan
// code.

#include <string>

namespace sharelock::core {

inline constexpr int BackspaceKeyCode = 8;
inline constexpr int EnterKeyCode = 13;
inline constexpr int AbandonKeyCode = 26;  // Ctrl+Z
inline constexpr int EscKeyCode = 27;
inline constexpr int HomeKeyCode = -71;
inline constexpr int UpKeyCode = -72;
inline constexpr int LeftKeyCode = -75;
inline constexpr int RightKeyCode = -77;
inline constexpr int EndKeyCode = -79;
inline constexpr int DownKeyCode = -80;
inline constexpr int InsKeyCode = -82;
inline constexpr int DelKeyCode = -83;

// The key string of Ctrl+Z.
inline const std::string AbandonKey(1, static_cast<char>(AbandonKeyCode));

int KeyCodeOf(const std::string& key);

// Polls until a key is pending and reads it without waiting: the menu, the
// Open prompts and the field editor take their keys this way.
std::string ReadNextKey();

// Reads keys, upper-cased, and drops them without echo until one holds a
// character of `accepted`; returns that key string.
std::string ReadAcceptedKey(const std::string& accepted);

}  // namespace sharelock::core
