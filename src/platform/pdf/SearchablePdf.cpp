/*
 * Forwards the searchable-PDF calls to the PDF module. When the module cannot be loaded, each
 * returns pdfEngineModuleError() instead.
 */
#include "platform/pdf/SearchablePdf.h"

#include "platform/ocr/EngineModule.h"

namespace quorvel {
namespace fs = std::filesystem;

Result<void> writeSearchablePdf(const fs::path& source, const std::vector<fs::path>& layers,
                                const fs::path& output) {
  const auto* api = pdfEngineApi();
  if (!api) return pdfEngineModuleError();
  return api->writeSearchablePdf(source, layers, output);
}

Result<void> writeImageSearchablePdf(const Bitmap& image, const fs::path& layer, const fs::path& output) {
  const auto* api = pdfEngineApi();
  if (!api) return pdfEngineModuleError();
  return api->writeImageSearchablePdf(image, layer, output);
}

Result<void> restoreIdeographText(const fs::path& pdf, int* repaired) {
  // Starts at zero, so `repaired` reads 0 when the module is missing. A null `repaired` is allowed
  // and left untouched.
  int count = 0;
  const auto* api = pdfEngineApi();
  Result<void> restored = api ? api->restoreIdeographText(pdf, &count) : Result<void>(pdfEngineModuleError());
  if (repaired) *repaired = count;
  return restored;
}

}  // namespace quorvel
