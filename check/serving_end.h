#pragma once

// sharelock-check --serve FOLDER: the end of a link on the other machine.
// It speaks the wire on standard input and output only, runs the copies the
// checker asks for there, and acts only on the checker's scratch files
// directly inside FOLDER. When its input ends it closes its copies' files
// and ends with all of them. Returns the exit status.

#include <string>

int ServeFolder(const std::string& folder);
