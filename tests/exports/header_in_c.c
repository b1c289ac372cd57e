/* The public header compiled as C, as a C host includes it: the error codes
 * and their words are usable without C++. */
#include <stdio.h>
#include <string.h>

#include "kvn_isp.h"

int main(void) {
  unsigned code;
  for (code = 0; code <= KVN_ISP_HIGHEST_ERROR_CODE; ++code) {
    const char *meaning = KvnIspErrorMeaning(code);
    if (meaning == NULL || strlen(meaning) < 5) {
      printf("code %u has no words\n", code);
      return 1;
    }
  }
  if (KvnIspErrorMeaning(KVN_ISP_HIGHEST_ERROR_CODE + 1) != NULL) return 1;
  if (KVN_ISP_ERR_XTAL_CANCELLED != 43 || KVN_ISP_ERR_OPTION_PAGE_NOT_BLANK != 45) return 1;
  if (!KvnIspErrorIsWarning(KVN_ISP_WARN_CHIP_PROTECTED) || KvnIspErrorIsWarning(KVN_ISP_ERR_VERIFY)) return 1;
  return 0;
}
