#include "base/ModulePlaces.h"

#include <dlfcn.h>

namespace quorvel {
namespace {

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

std::vector<std::filesystem::path> modulePlaces(const std::string& fromBin, const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> places;
  std::error_code ec;
  if (auto self = fs::read_symlink("/proc/self/exe", ec); !ec) {
    places.push_back((self.parent_path() / fromBin / name).lexically_normal());
    places.push_back(self.parent_path() / name);
  }
  for (const auto& dir : programSearchPath()) places.push_back(fs::path(dir) / name);
  return places;
}

}  // namespace quorvel
