/*
 * Turns a job error code into the library's words and warning flag, or a generic text.
 */
#include "error_words.h"

namespace kvnisp {

ErrorWords DescribeErrorCode(uint16_t code) {
  const char *meaning = KvnIspErrorMeaning(code);
  if (meaning == nullptr) return {"unknown error code", false};
  return {meaning, KvnIspErrorIsWarning(code) != 0};
}

}  // namespace kvnisp
