// The meaning, in words, of every code of the library's job error numbering
// as KvnISP_GetLastErrorCode reports it. The words are the library's own
// table (IspErrorCode in kvn_isp.h), so a new code reads here as soon as the
// library knows it.
#pragma once

#include <cstdint>

#include "kvn_isp.h"

namespace kvnisp {

struct ErrorWords {
  const char *meaning;
  bool warning;   // stored by a procedure that still completed its work
};

inline constexpr int kHighestErrorCode = KVN_ISP_HIGHEST_ERROR_CODE;

// The words of a code; codes outside the numbering get a generic text.
ErrorWords DescribeErrorCode(uint16_t code);

}  // namespace kvnisp
