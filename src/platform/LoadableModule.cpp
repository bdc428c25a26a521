#include "platform/LoadableModule.h"

#include <dlfcn.h>
#include <link.h>

#include <vector>

namespace quorvel {
namespace {

// The file a handle was loaded from (a bare name is resolved through the run path).
std::filesystem::path loadedFile(void* handle, const std::string& asked) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
  return asked;
}

// The folders the program itself loads libraries from (its run path among them). A
// dlopen made through an interceptor, as the sanitizers' is, searches from the
// interceptor's library and would miss the program's own run path.
std::vector<std::string> programSearchPath() {
  std::vector<std::string> dirs;
  void* self = dlopen(nullptr, RTLD_LAZY);
  if (!self) return dirs;
  Dl_serinfo size;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<char> buffer(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(self, RTLD_DI_SERINFO, info) == 0)
      for (unsigned i = 0; i < info->dls_cnt; ++i)
        if (info->dls_serpath[i].dls_name && *info->dls_serpath[i].dls_name) dirs.push_back(info->dls_serpath[i].dls_name);
  }
  dlclose(self);
  return dirs;
}

}  // namespace

LoadedModule openProgramModule(const std::string& fileName, const char* entry) {
  namespace fs = std::filesystem;
  std::vector<std::string> places;
  std::error_code ec;
  // Installed: under the prefix, by the way fixed at configure time from the program's
  // folder; then beside the program. Last the bare name, which only the run path of a
  // program in the build tree resolves (an install drops that run path).
  if (auto self = fs::read_symlink("/proc/self/exe", ec); !ec) {
    places.push_back((self.parent_path() / QUORVEL_MODULES_FROM_BIN / fileName).lexically_normal().string());
    places.push_back((self.parent_path() / fileName).string());
  }
  for (const auto& dir : programSearchPath()) places.push_back((fs::path(dir) / fileName).string());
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
