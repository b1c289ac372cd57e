// What an emulated chip's flash holds before anything is programmed: the
// firmware that was on it before. Not blank, and not anything a host would
// send, so a skipped erase cannot go unnoticed; the same bytes every run.
#pragma once

#include <cstdint>
#include <vector>

namespace kvn::sim {

std::vector<uint8_t> OlderFirmware(uint32_t bytes);

}  // namespace kvn::sim
