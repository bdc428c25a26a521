/*
 * Loads each engine module at most once per process, through a function-local static that C++
 * initialises once even when first calls race. Each static keeps the module's table, file and
 * failure text. The public accessors read that cache, so a missing module is logged once. After
 * that, every call reports it as a null table and an AppError built from the stored reason.
 */
#include "platform/ocr/EngineModule.h"

#include <filesystem>
#include <string>

#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "platform/LoadableModule.h"

namespace quorvel {
namespace {
void logFromModule(const std::string& line, bool error) {
  logLine(tags::kOcr, line, error ? LogLevel::error : LogLevel::info);
}

// A module as this process loaded it, once: its table and file, or why there is none.
template <typename Api>
struct Loaded {
  const Api* api = nullptr;
  std::filesystem::path file;
  std::string error;
};

template <typename Api>
Loaded<Api> load(const char* fileName, const char* entryName, const char* what) {
  LoadedModule module = openProgramModule(fileName, entryName);
  using Entry = const Api* (*)();
  auto entry = reinterpret_cast<Entry>(module.entry);
  // A table from the entry means success. If the entry is found but returns null, it gets its own
  // error text. If the entry is missing, the loader's reason is kept.
  if (const Api* api = entry ? entry() : nullptr) return {api, module.file, {}};
  Loaded<Api> failed{nullptr, {}, entry ? std::string("缺少入口") : module.error};
  logLine(tags::kOcr, std::string("无法加载") + what + "：" + failed.error, LogLevel::error);
  return failed;
}

constexpr const char* kRecognitionWhat = "识别组件";
constexpr const char* kPdfWhat = "PDF 组件";

// Loading a shared library is the process's own business: done once, never changed.
const Loaded<engines::EngineApi>& recognition() {
  static const Loaded<engines::EngineApi> once = [] {
    auto loaded = load<engines::EngineApi>("libquorvel-engines.so", "quorvel_engine_api", kRecognitionWhat);
    // The logger is installed before any caller sees the table. That way the module's lines reach
    // the program log from the start, instead of standard error.
    if (loaded.api) loaded.api->setLogger(&logFromModule);
    return loaded;
  }();
  return once;
}

const Loaded<engines::PdfApi>& pdf() {
  static const Loaded<engines::PdfApi> once =
      load<engines::PdfApi>("libquorvel-pdf-engines.so", "quorvel_pdf_api", kPdfWhat);
  return once;
}
}  // namespace

const engines::EngineApi* engineApi() { return recognition().api; }

std::filesystem::path engineModuleFile() { return recognition().file; }

AppError engineModuleError() {
  // When the module did load, the stored reason is empty and only the prefix remains.
  return AppError(errors::kEngines, 0, std::string(kRecognitionWhat) + "无法加载：" + recognition().error);
}

const engines::PdfApi* pdfEngineApi() { return pdf().api; }

std::filesystem::path pdfEngineModuleFile() { return pdf().file; }

AppError pdfEngineModuleError() {
  return AppError(errors::kEngines, 0, std::string(kPdfWhat) + "无法加载：" + pdf().error);
}

}  // namespace quorvel
