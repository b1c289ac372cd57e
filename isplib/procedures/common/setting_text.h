// The settings text that a job carries (checkDeviceCmd), as a view that
// never reads past its field.
#pragma once

#include <cstring>
#include <string_view>

#include "settings.h"

namespace kvn::procedures {

inline std::string_view SettingView(const SettingText &text) {
  return {text.data(), strnlen(text.data(), text.size())};
}

}  // namespace kvn::procedures
