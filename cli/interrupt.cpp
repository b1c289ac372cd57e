/*
 * Counts SIGINTs and records a SIGTERM in lock-free atomics that only the handlers write, for the
 * waiting and job loops to poll.
 */
#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace kvnisp {
namespace {

std::atomic<int> interrupts{0};
std::atomic<bool> terminateFlag{false};
// A signal handler may touch only lock-free atomics, so this assert stops the build on any
// platform where these two are not lock-free.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterruptSignal(int) { interrupts.fetch_add(1); }
extern "C" void OnTerminateSignal(int) { terminateFlag.store(true); }

void Install(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  // sa_flags stays 0, so a system call cut short by one of these signals returns EINTR instead of
  // restarting.
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
  Install(SIGINT, &OnInterruptSignal);
  Install(SIGTERM, &OnTerminateSignal);
}

int InterruptCount() { return interrupts.load(); }

bool TerminateRequested() { return terminateFlag.load(); }

bool InterruptRequested() { return InterruptCount() > 0 || TerminateRequested(); }

}  // namespace kvnisp
