// Ctrl-C and SIGTERM while kvnisp waits for a product or follows a job.
//
// The library's job cannot be cancelled, so the signals only count; the
// loops look at the counts and decide. A job in progress is abandoned only
// by a second Ctrl-C (the first one says what abandoning would leave
// behind) or by SIGTERM; before anything was sent to a product, one signal
// ends kvnisp at once.
#pragma once

namespace kvnisp {

void InstallInterruptHandlers();

int InterruptCount();        // SIGINTs so far
bool TerminateRequested();   // a SIGTERM arrived
bool InterruptRequested();   // either of them

}  // namespace kvnisp
