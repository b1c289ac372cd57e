// The host's view of every feature report the transport moves, for
// diagnostics (KvnISP_SetTraceHandler). While no handler is installed a
// transfer pays one atomic load for it.
#pragma once

#include <cstdint>

#include "kvn_isp.h"

namespace kvn::hid {

void SetTraceHandler(KvnTraceHandler handler);

// The installed handler, or nullptr.
KvnTraceHandler TraceHandler();

// Hands one report to the handler when there is one.
inline void TraceReport(int direction, const uint8_t *bytes, uint32_t length) {
  if (KvnTraceHandler handler = TraceHandler()) handler(direction, bytes, length);
}

}  // namespace kvn::hid
