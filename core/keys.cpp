/*
 * Polls the console for key strings and turns them into single signed codes.
 */
#include "core/keys.h"

#include "core/char_sets.h"
#include "platform/console/console.h"

using namespace sharelock::console;

namespace sharelock::core {

int KeyCodeOf(const std::string& key) {
  // Negative codes keep extended keys apart from characters: scan code 72 gives -72, the letter H
  // gives 72.
  if (key.size() >= 2) return -static_cast<unsigned char>(key[1]);
  return key.empty() ? 0 : static_cast<unsigned char>(key[0]);
}

std::string ReadNextKey() {
  WaitUntilKeyAvailable();
  return ReadKeyNoWait();
}

std::string ReadAcceptedKey(const std::string& accepted) {
  std::string key;
  do {
    key = UpperCase(ReadNextKey());
  } while (CountOfCharsIn(key, accepted) == 0);
  return key;
}

}  // namespace sharelock::core
