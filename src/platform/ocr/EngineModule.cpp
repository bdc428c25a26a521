#include "platform/ocr/EngineModule.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"

namespace quorvel {
namespace {
constexpr const char* kModuleName = "libquorvel-engines.so";

void logFromModule(const std::string& line, bool error) {
  logLine(tags::kOcr, line, error ? LogLevel::error : LogLevel::info);
}

// The module as this process loaded it, once: its table and file, or why there is none.
struct Loaded {
  const engines::EngineApi* api = nullptr;
  std::filesystem::path file;
  std::string error;
};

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

Loaded load() {
  namespace fs = std::filesystem;
  std::vector<std::string> places;
  std::error_code ec;
  // Installed: under the prefix, by the way fixed at configure time from the program's
  // folder; then beside the program. Last the bare name, which only the run path of a
  // program in the build tree resolves (an install drops that run path).
  if (auto self = fs::read_symlink("/proc/self/exe", ec); !ec) {
    places.push_back((self.parent_path() / QUORVEL_ENGINES_FROM_BIN / kModuleName).lexically_normal().string());
    places.push_back((self.parent_path() / kModuleName).string());
  }
  for (const auto& dir : programSearchPath()) places.push_back((fs::path(dir) / kModuleName).string());
  places.push_back(kModuleName);
  std::string reasons;
  for (const auto& path : places) {
    if (path.find('/') != std::string::npos && !fs::exists(path, ec)) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      if (path.find('/') != std::string::npos && why) reasons = why;
      continue;
    }
    auto entry = reinterpret_cast<engines::EngineApiEntry>(dlsym(handle, "quorvel_engine_api"));
    if (const engines::EngineApi* api = entry ? entry() : nullptr) {
      api->setLogger(&logFromModule);
      return {api, loadedFile(handle, path), {}};  // stays loaded for the process's life
    }
    reasons = "缺少入口";
  }
  Loaded failed{nullptr, {}, reasons.empty() ? std::string("找不到 ") + kModuleName : reasons};
  logLine(tags::kOcr, "无法加载识别与 PDF 组件：" + failed.error, LogLevel::error);
  return failed;
}

// Loading a shared library is the process's own business: done once, never changed.
const Loaded& loaded() {
  static const Loaded once = load();
  return once;
}
}  // namespace

const engines::EngineApi* engineApi() { return loaded().api; }

std::filesystem::path engineModuleFile() { return loaded().file; }

AppError engineModuleError() {
  return AppError(errors::kEngines, 0, "识别与 PDF 组件无法加载：" + loaded().error);
}

}  // namespace quorvel
