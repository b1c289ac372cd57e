// The end of a flash run: one line per product in text, and the JSON object
// with its array of per-product objects; and the exit status of the whole.
#pragma once

#include "flash_job.h"
#include "json_writer.h"

#include <optional>
#include <string>
#include <vector>

namespace kvnisp {

// Everything of the run that is not per product.
struct FlashSummary {
  std::string chip;
  std::optional<int> record;
  std::string file;
  std::optional<uint16_t> checksum;
  uint32_t securityLevel = 0;
  std::optional<uint16_t> protectionWord;
  bool productDefaults = true;        // the product's own id pairs were searched
  std::optional<double> duration;     // the whole run
  std::vector<Product> listed;        // the products, when several matched without a choice
  std::string message;                // why the run ended early
  std::optional<uint16_t> errorCode;  // a code of the run when no product got one (7: none found)
};

// The job ran and ended well.
bool Upgraded(const ProductResult &result);

// 0 when every product was upgraded; a product abandoned by the user gives
// 130 or 143; otherwise the status of the first product not upgraded. No
// product at all is not success (the caller decides the status then).
int OverallStatus(const std::vector<ProductResult> &results);

// "#0 /dev/hidraw0: upgraded: code 0 (no error) in 3.4 s, protection word
// 0x5A5A (level 1) written" or "#1 /dev/hidraw1: upgrade failed: code 26: ...".
std::string ResultLine(const ProductResult &result, const FlashSummary &summary);

JsonObject ProductJson(const Product &product, bool productDefaults);
JsonObject FlashJson(const FlashSummary &summary, const std::vector<ProductResult> &results, int status);

}  // namespace kvnisp
