#include "platform/LoadableModule.h"

#include <dlfcn.h>
#include <link.h>

#include <vector>

#include "base/ModulePlaces.h"

namespace quorvel {
namespace {

// The file a handle was loaded from (a bare name is resolved through the run path).
std::filesystem::path loadedFile(void* handle, const std::string& asked) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
  return asked;
}

}  // namespace

LoadedModule openProgramModule(const std::string& fileName, const char* entry) {
  namespace fs = std::filesystem;
  std::vector<std::string> places;
  std::error_code ec;
  // Installed, beside the program, the run path (see base/ModulePlaces); last the bare
  // name, which only the run path of a program in the build tree resolves.
  for (const auto& place : modulePlaces(QUORVEL_MODULES_FROM_BIN, fileName)) places.push_back(place.string());
  places.push_back(fileName);
  std::string reasons;
  for (const auto& path : places) {
    if (path.find('/') != std::string::npos && !fs::exists(path, ec)) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      if (path.find('/') != std::string::npos && why) reasons = std::string(fileName) + " 无法打开（" + why + "）";
      continue;
    }
    if (void* symbol = dlsym(handle, entry)) return {symbol, loadedFile(handle, path), {}};
    reasons = fileName + " 缺少入口";
  }
  return {nullptr, {}, reasons.empty() ? "找不到 " + fileName : reasons};
}

}  // namespace quorvel
