// Settings that let a thread run again promptly after a timed sleep.
#pragma once

namespace kvn::platform {

// For the calling thread, from now on: the minimal timer slack, so its
// timers are not deferred to batch wake-ups (50 us by default), and the
// shortest scheduling slice the fair scheduler grants, so on a busy
// processor it may run soon after it wakes instead of after the running
// task's slice. Neither gives the thread a larger share of the processors.
// Settings the kernel refuses or does not know stay as they were.
void PreferPromptWakeups();

}  // namespace kvn::platform
