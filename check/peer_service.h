#pragma once

// The peer's side: carries out requests against the file services until the
// checker closes the request pipe, then ends the process.

[[noreturn]] void ServePeerRequests(int requests, int replies);
