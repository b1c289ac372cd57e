// --trace FILE: every report the library moves, as one line each, through
// the library's trace handler (KvnISP_SetTraceHandler):
//
//   SECONDS LABEL DIRECTION LENGTH HEX...
//
// SECONDS is CLOCK_MONOTONIC with microseconds, the same clock in every
// process, so the lines of a parallel run (whose products append to one
// file) can be set beside each other; LABEL is the product ("#0"),
// DIRECTION sent, received, send-failed or receive-failed, LENGTH the bytes
// that follow, report id first. Each line is one write to a file opened for
// appending, so lines of several processes never mix.
#pragma once

#include <string>

namespace kvnisp {

// Opens the file (emptied first unless append) and installs the handler.
// False with a reason when the file cannot be opened.
bool StartTrace(const std::string &path, bool append, std::string &error);

// The label of the lines that follow; set before a job starts.
void SetTraceLabel(const std::string &label);

// Removes the handler and closes the file.
void StopTrace();

// One line as the handler writes it (without the time), for tests.
std::string TraceLine(double seconds, const std::string &label, int direction, const unsigned char *bytes,
                      unsigned length);

}  // namespace kvnisp
