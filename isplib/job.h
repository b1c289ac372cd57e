// IspJob: the library's one background programming job. A start checks that
// everything the job needs is in place, fills JobParameters and starts a
// worker thread; the worker runs the chip's connect procedure for every
// device of the mask and finally publishes workFinished.
#pragma once

#include <cstdint>

#include "job_parameters.h"
#include "library_state.h"
#include "protocol/isp_context.h"

namespace kvn::job {

// The pauses of the job, busy-waited.
inline constexpr uint32_t kPauseBeforeDiscoveryMs = 200;
inline constexpr uint32_t kPauseAfterMaskBitMs = 500;

// The worker's routine: every set bit i of the mask selects device row i and
// runs the chip's procedure; SpinDelay(500) after every bit position up to
// the highest set bit; then workFinished (release).
void JobWorker(JobParameters params, LibraryState &state);

// Starts JobWorker(params, state) on its own thread; false when no thread
// could be created. Replaceable in tests.
using WorkerLauncher = bool (*)(const JobParameters &params, LibraryState &state);
bool LaunchWorkerThread(const JobParameters &params, LibraryState &state);

// The body of KvnISP_StartISP: 0 when the worker was started, otherwise the
// code (1, 4, 5, 7, 41 or 42). A start while the previous job's worker still
// runs returns 41 without storing it, so the running job's own code stays
// what the host reads. A worker thread that cannot be created stores 42 and
// marks the job finished, so that a host polling anyway sees the end.
int32_t StartIsp(LibraryState &state, WorkerLauncher launch = LaunchWorkerThread);

}  // namespace kvn::job
