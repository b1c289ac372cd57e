// Gang programming: every chosen product at the same time, one child
// process per product. The library's state is process-wide, so each
// product needs a library of its own: each child is kvnisp itself
// ("flash --gang-member --device NAME ..."), which checks before its job
// that the library's row still names its product and reports back on its
// standard output:
//
//   @progress PHASE PERCENT SECONDS      while the job runs
//   @result STATUS CODE SECONDS STARTED ABANDONED<TAB>MESSAGE
//                                        once, at the end ("-" for none)
//
// and its messages on standard error, which the parent passes on with the
// product's label. One failure does not stop the others. The children run
// in a process group of their own: a Ctrl-C at the terminal reaches only
// the parent, which explains the first one and ends the children with
// SIGTERM at the second (or when it gets SIGTERM itself).
#pragma once

#include "command_output.h"
#include "flash_job.h"

#include <optional>
#include <string>
#include <vector>

namespace kvnisp {

// Runs one child per product with argv "flash --gang-member --device NAME
// --vid V --pid P" followed by sharedArgs; returns the results in the
// products' order.
std::vector<ProductResult> RunGang(const std::vector<Product> &products, const std::vector<std::string> &sharedArgs,
                                   const CommandOutput &out);

// The result line of a gang member, and its reading.
std::string GangResultLine(const ProductResult &result);
bool ParseGangResultLine(const std::string &line, ProductResult &result);

struct GangProgress {
  std::string phase;
  int percent = 0;
  double seconds = 0;
};
std::optional<GangProgress> ParseGangProgressLine(const std::string &line);

}  // namespace kvnisp
