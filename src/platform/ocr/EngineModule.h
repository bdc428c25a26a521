#pragma once
// Loads the engines module (recognition and PDF: Tesseract, Leptonica, poppler, qpdf)
// on first use: an installed program's from under its prefix, a program in the build
// tree the one built there. Safe from any thread.
#include <filesystem>

#include "base/AppError.h"
#include "platform/ocr/EngineApi.h"

namespace quorvel {

// The module's table; null when it cannot be loaded (the reason is logged once).
const engines::EngineApi* engineApi();
// The file the module was loaded from; empty when it could not be.
std::filesystem::path engineModuleFile();
// The failure the facades report when the module is missing (errors::kEngines).
AppError engineModuleError();

}  // namespace quorvel
