// One product's job: check that the library's row still names the product,
// start the job for that row alone and follow it to its end.
#pragma once

#include "chip_selection.h"
#include "command_output.h"
#include "products.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kvnisp {

struct ProductResult {
  Product product;
  int status = 0;                     // the exit status this product alone would give
  std::optional<uint16_t> errorCode;  // the job's (or a refused start's) code
  std::optional<double> duration;     // seconds from the start to the end of the job
  bool started = false;               // the job ran: the product was touched
  bool abandoned = false;             // left by a second Ctrl-C or SIGTERM while it ran
  std::string message;                // why it was not upgraded; empty when it was
};

struct JobSettings {
  const SelectedChip *chip = nullptr;
  CommandOutput *out = nullptr;
  bool machineProgress = false;       // "@progress" lines for a parallel run's parent
  uint32_t securityLevel = 0;
};

ProductResult RunProductJob(const Product &product, const JobSettings &settings);

// The result of a product that was chosen but not started, with the reason.
ProductResult NotStarted(const Product &product, int status, const std::string &message);

// What kvnisp says when it leaves a job it started, and when the first
// Ctrl-C arrives during one.
std::string AbandonedMessage(const std::string &label);
std::string FirstInterruptMessage(const std::string &label);

}  // namespace kvnisp
