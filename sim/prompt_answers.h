// A device answers a transfer in its own time, whatever else the host's
// processors are doing; the emulator's thread that answers comes close to
// that by asking the scheduler to let it run soon after it wakes.
#pragma once

namespace kvn::sim {

// For the calling thread, once: the lowest real-time priority where the
// process may take it, else the fair scheduler's shortest slice, so a busy
// processor lets it run soon after it wakes instead of after the running
// task's slice. The thread answers and sleeps, it never holds a core; where
// the kernel refuses both, nothing changes.
void AnswerPromptly();

}  // namespace kvn::sim
