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
#include "base/ModulePlaces.h"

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

Loaded load() {
  namespace fs = std::filesystem;
  std::vector<std::string> places;
  std::error_code ec;
  for (const auto& place : modulePlaces(QUORVEL_ENGINES_FROM_BIN, kModuleName)) places.push_back(place.string());
  // Last the bare name, which only the run path of a program in the build tree resolves.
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
