/*
 * Holds the single process-wide trace handler in an atomic, so installing and reading it need no
 * lock.
 */
#include "hid/report_trace.h"

#include <atomic>

namespace kvn::hid {
namespace {

std::atomic<KvnTraceHandler> gTraceHandler{nullptr};

}  // namespace

void SetTraceHandler(KvnTraceHandler handler) { gTraceHandler.store(handler, std::memory_order_release); }

KvnTraceHandler TraceHandler() { return gTraceHandler.load(std::memory_order_acquire); }

}  // namespace kvn::hid
