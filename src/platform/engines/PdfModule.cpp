// The PDF module's table of entry points (see EngineApi.h).
#include "platform/ocr/EngineApi.h"
#include "platform/engines/PopplerDocument.h"
#include "platform/engines/SearchablePdfWriter.h"

namespace quorvel::engines {
namespace {
const PdfApi kApi{
    openPdf,
    closePdf,
    pageCount,
    pageSize,
    renderPage,
    drawPage,
    writeSearchablePdf,
    writeImageSearchablePdf,
    restoreIdeographText,
};
}  // namespace

extern "C" __attribute__((visibility("default"))) const PdfApi* quorvel_pdf_api() { return &kApi; }

}  // namespace quorvel::engines
