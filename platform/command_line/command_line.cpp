#include "platform/command_line/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

std::string VersionText(std::string_view program) {
  std::string text(program);
  text += " " SHARELOCK_VERSION "\n"
          "Copyright (c) 2026 the sharelock developers.\n"
          "License MIT: <https://opensource.org/license/mit>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n";
  return text;
}

int ReportUsageError(std::string_view program, std::string_view problem) {
  std::cerr << program << ": " << problem << "\n"
            << "Try '" << program << " --help' for more information.\n";
  return UsageErrorStatus;
}

bool FlushStandardOutput(std::string_view program) {
  std::cout.flush();
  errno = 0;
  const bool written = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (written) return true;
  const int cause = errno;
  std::cerr << program << ": cannot write to standard output"
            << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()) << "\n";
  return false;
}
