#include "platform/ocr/EngineModule.h"

#include <filesystem>
#include <string>

#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "platform/LoadableModule.h"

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

Loaded load() {
  LoadedModule module = openProgramModule(kModuleName, "quorvel_engine_api");
  auto entry = reinterpret_cast<engines::EngineApiEntry>(module.entry);
  if (const engines::EngineApi* api = entry ? entry() : nullptr) {
    api->setLogger(&logFromModule);
    return {api, module.file, {}};
  }
  Loaded failed{nullptr, {}, entry ? std::string("缺少入口") : module.error};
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
