#pragma once
// Loads the recognition module (Tesseract, Leptonica) and the PDF module (poppler,
// qpdf), each on its first use: an installed program's from under its prefix, a
// program in the build tree the one built there. Safe from any thread.
#include <filesystem>

#include "base/AppError.h"
#include "platform/ocr/EngineApi.h"

namespace quorvel {

// The recognition module's table; null when it cannot be loaded (the reason is logged once).
const engines::EngineApi* engineApi();
// The file the recognition module was loaded from; empty when it could not be.
std::filesystem::path engineModuleFile();
// The failure the recognisers report when the module is missing (errors::kEngines).
AppError engineModuleError();

// The same for the PDF module, which the PDF files go through.
const engines::PdfApi* pdfEngineApi();
std::filesystem::path pdfEngineModuleFile();
AppError pdfEngineModuleError();

}  // namespace quorvel
