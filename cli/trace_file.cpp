/*
 * Writes one text line for each report the library passes to its trace handler. StartTrace opens
 * the file, stores the descriptor in the atomic traceFd and installs OnTraceReport. Each callback
 * formats a line with TraceLine, from monotonic time and the label SetTraceLabel stored, and
 * writes it in full. StopTrace removes the handler before taking and closing the descriptor.
 */
#include "trace_file.h"

#include "kvn_isp.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kvnisp {
namespace {

// -1 means no trace; it is atomic because the handler runs on the job's thread while Start and
// Stop run on another.
std::atomic<int> traceFd{-1};
// Written only while no job runs; the job's thread starts after it.
char traceLabel[32] = "-";

const char *DirectionWord(int direction) {
  switch (direction) {
    case KVN_ISP_TRACE_SENT: return "sent";
    case KVN_ISP_TRACE_RECEIVED: return "received";
    case KVN_ISP_TRACE_SEND_FAILED: return "send-failed";
    case KVN_ISP_TRACE_RECEIVE_FAILED: return "receive-failed";
    default: return "unknown";
  }
}

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void WriteWhole(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried; any other error, or a zero-byte write, abandons the rest of
    // the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

extern "C" void OnTraceReport(int direction, const uint8_t *bytes, uint32_t length) {
  int fd = traceFd.load();
  // Reports arriving after StopTrace swapped in -1 are dropped.
  if (fd < 0) return;
  WriteWhole(fd, TraceLine(MonotonicSeconds(), traceLabel, direction, bytes, length));
}

}  // namespace

std::string TraceLine(double seconds, const std::string &label, int direction, const unsigned char *bytes,
                      unsigned length) {
  char head[96];
  std::snprintf(head, sizeof head, "%.6f %s %s %u", seconds, label.c_str(), DirectionWord(direction), length);
  std::string line = head;
  // Each byte takes three characters, a space and two digits, plus one for the newline.
  line.reserve(line.size() + 3 * static_cast<size_t>(length) + 1);
  static const char kDigits[] = "0123456789abcdef";
  // With null bytes only the head, length included, is written.
  for (unsigned i = 0; bytes != nullptr && i < length; ++i) {
    line += ' ';
    line += kDigits[bytes[i] >> 4];
    line += kDigits[bytes[i] & 0xF];
  }
  line += '\n';
  return line;
}

bool StartTrace(const std::string &path, bool append, std::string &error) {
  // O_APPEND in both modes makes each write land at the current end, even when several processes
  // share the file.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (append ? 0 : O_TRUNC), 0644);
  if (fd < 0) {
    error = "cannot write the trace file '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (!append) {
    // The header goes only into a freshly emptied file, so appended runs do not repeat it.
    WriteWhole(fd, "# kvnisp trace: seconds (CLOCK_MONOTONIC), product, direction, length, bytes (report id first)\n");
  }
  traceFd.store(fd);
  KvnISP_SetTraceHandler(&OnTraceReport);
  return true;
}

void SetTraceLabel(const std::string &label) {
  // snprintf cuts labels longer than 31 characters and always terminates the buffer.
  std::snprintf(traceLabel, sizeof traceLabel, "%s", label.c_str());
}

void StopTrace() {
  KvnISP_SetTraceHandler(nullptr);
  int fd = traceFd.exchange(-1);
  if (fd >= 0) close(fd);
}

}  // namespace kvnisp
