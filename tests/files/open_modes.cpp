/*
 * Turns a two-letter open mode into its access and deny values; any letter not tested for falls to
 * the last choice, so "ES" gives ReadWrite and None.
 */
#include "tests/files/open_modes.h"

OpenMode ModeOf(const std::string& letters) {
  const FileAccess access = letters[0] == 'R'   ? FileAccess::Read
                            : letters[0] == 'W' ? FileAccess::Write
                                                : FileAccess::ReadWrite;
  const FileDeny deny = letters[1] == 'R'   ? FileDeny::Read
                        : letters[1] == 'W' ? FileDeny::Write
                        : letters[1] == 'E' ? FileDeny::ReadWrite
                                            : FileDeny::None;
  return {access, deny};
}
