// Which ISP library this kvnisp runs with: the file the dynamic loader
// picked for the exports, and the version in its name
// (libKvnHidLib.so.1.0.0 gives "1.0.0").
#pragma once

#include <string>

namespace kvnisp {

struct LibraryVersion {
  std::string path;      // the loaded file, links resolved; empty when unknown
  std::string version;   // empty when the file name carries none
};

LibraryVersion LoadedLibraryVersion();

// The version part of a library file name: what follows ".so.".
std::string VersionOfFileName(const std::string &fileName);

}  // namespace kvnisp
