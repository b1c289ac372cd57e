/*
 * Finds the file that supplied KvnISP_StartISP using dladdr, resolves its links with realpath, and
 * takes the version from the resulting file name.
 */
#include "library_version.h"

#include "kvn_isp.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace kvnisp {

std::string VersionOfFileName(const std::string &fileName) {
  // With no slash, rfind returns npos, and npos + 1 wraps to 0, so the whole name is kept.
  const std::string base = fileName.substr(fileName.rfind('/') + 1);
  const size_t so = base.find(".so.");
  if (so == std::string::npos) return {};
  std::string version = base.substr(so + 4);
  // The version may hold only digits and dots, so "libx.so.2-rc" gives an empty string.
  if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) return {};
  return version;
}

LibraryVersion LoadedLibraryVersion() {
  LibraryVersion found;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&KvnISP_StartISP), &info) == 0 || info.dli_fname == nullptr) return found;
  char resolved[PATH_MAX];
  found.path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
  found.version = VersionOfFileName(found.path);
  return found;
}

}  // namespace kvnisp
