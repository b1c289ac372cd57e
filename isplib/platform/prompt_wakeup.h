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

// For a thread the library owns and that mostly sleeps (the job's worker):
// the lowest real-time priority where the process may take it (root,
// CAP_SYS_NICE, or an RLIMIT_RTPRIO of at least 1), so that a wake-up
// preempts ordinary work at once and a pause keeps its precision on a
// busy machine; else what PreferPromptWakeups does. The thread sleeps
// through its pauses and spins at most the wake margin, so it never holds
// a core; the kernel's real-time throttling bounds it even if it did, and
// processes it starts run with the ordinary policy.
void PreferRealTimeWakeups();

}  // namespace kvn::platform
