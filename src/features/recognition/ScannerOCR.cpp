/*
 * Turns scanned PDFs and images into a text file and a searchable PDF beside each input.
 * processFile sends PDFs to processPDF and everything else to processImage; both recognise through
 * the Tesseract pools and hand their results to writeOutputs, which writes through NewFile.
 * runFiles handles a list one file at a time on the worker pool, updates the shared ProgressState,
 * and then shows summarize's alert. pickAndRun and run start runs inside scope_.
 */
#include "features/recognition/ScannerOCR.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/Task.h"
#include "core/Dialogs.h"
#include "core/FilePanels.h"
#include "features/recognition/WaybillText.h"
#include "features/recognition/OcrEngine.h"
#include "platform/CaseTree.h"
#include "platform/Desktop.h"
#include "platform/NewFile.h"
#include "platform/ocr/TesseractPool.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/SearchablePdf.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
// Must match the dpi of 144 set on the page options in processPDF.
constexpr double kRenderScale = 2.0;  // 144 pixels per inch
constexpr std::uint64_t kMaxScanPixels = 100'000'000;

// ASCII-only lowering, enough for comparing extensions: ".PDF" becomes ".pdf".
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}


// A private folder for the text layers of one file, removed with the object.
struct TempDir {
  fs::path path;
  // If the folder cannot be made, path stays empty and no text layers are requested.
  TempDir() {
    if (gchar* d = g_dir_make_tmp("quorvel-scan-XXXXXX", nullptr)) {
      path = d;
      g_free(d);
    }
  }
  ~TempDir() {
    std::error_code ec;
    // Removal errors are ignored.
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The outputs beside the input, each under a name of its own: an earlier run's outputs
// and a sibling input's ("a.pdf" beside "a.jpg") are never replaced. Written only for a
// file whose recognition gave text.
// Outputs are named after the input as `where` spells it (below its case root, if any).
struct Where {
  fs::path root;
  fs::path input;
};

void writeOutputs(ScannerOCR::Result& r, const NewFile::WriteStep& writePdf, const Where& where) {
  // A file without text gets no outputs and no writeError, so summarize counts it as failed rather
  // than as unwritten.
  if (!r.recognised) {
    logLine(tags::kScan, r.input.filename().string() + " 没有识别出文字，未写出结果文件");
    return;
  }
  // Only the first failure's message is kept in writeError; both failures are logged.
  auto failed = [&r](const char* what, const AppError& e) {
    logLine(tags::kScan, std::string(what) + "写入失败 " + r.input.string() + "：" + e.message, LogLevel::warning);
    if (!r.writeError) r.writeError = e.message;
  };
  // The text file and the PDF are written independently; one failing does not stop the other.
  auto text = NewFile::write(ScannerOCR::textOutputPath(where.input), r.text, where.root);
  if (text.ok()) r.outputText = text.value();
  else failed("文本", text.error());
  // writePdf produces the PDF at the temporary path NewFile passes it.
  auto pdf = NewFile::write(ScannerOCR::pdfOutputPath(where.input), writePdf, where.root);
  if (pdf.ok()) r.outputPDF = pdf.value();
  else failed("PDF ", pdf.error());
}

ScannerOCR::Result processPDF(TesseractPools& pools, const fs::path& input, const Where& where) {
  ScannerOCR::Result r;
  r.input = input;
  // A document that does not open or has no pages leaves pages at 0, which summarize reports as
  // unreadable.
  auto doc = PdfDocument::open(input);
  int count = doc ? doc->pageCount() : 0;
  if (count <= 0) return r;
  TempDir tmp;
  // A page that cannot be rendered stays absent and is left out of the text file. A page whose
  // recognition fails gets "" and still has its heading.
  std::vector<std::optional<std::string>> texts(count);
  std::vector<fs::path> layers(count);
  // Pages are recognised by as many engines as the pool has, each holding one page
  // bitmap at a time; the document itself renders one page at a time.
  std::mutex renderLock;
  std::atomic<int> next{0};
  auto worker = [&] {
    // Each thread claims the next unclaimed index, so every page is handled exactly once.
    for (int i = next++; i < count; i = next++) {
      std::optional<Bitmap> page;
      {
        std::lock_guard lock(renderLock);
        // Rendering is serialised by the lock; recognition then runs in parallel.
        page = doc->render(i, kRenderScale);
      }
      if (!page) continue;
      RecognitionOptions options;
      options.dpi = 144;
      if (!tmp.path.empty()) options.textLayerPdf = tmp.path / ("page-" + std::to_string(i) + ".pdf");
      auto rec = recognise(pools, *page, options);
      // The bitmap is released before the results are stored, so each thread holds at most one
      // page.
      page.reset();
      if (!rec.ok()) logLine(tags::kOcr, "版面识别失败 " + rec.error().message, LogLevel::warning);
      // Each index is written by one thread only, so texts and layers need no lock.
      texts[i] = rec.ok() ? joinedText(rec.value()) : std::string();
      std::error_code ec;
      // A layer is recorded only if the file really exists; other entries stay empty paths.
      if (rec.ok() && !options.textLayerPdf.empty() && fs::exists(options.textLayerPdf, ec))
        layers[i] = options.textLayerPdf;
    }
  };
  // The calling thread is one of the workers, so extra threads start from k = 1. Example: capacity
  // 4 and 2 pages start one extra thread. With capacity 0 the caller still does all the pages.
  unsigned helpers = std::min<unsigned>(pools.pool().capacity(), static_cast<unsigned>(count));
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < helpers; ++k) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();

  r.pages = count;
  r.text = ScannerOCR::pdfTextContent(texts);
  // Only a non-empty page text counts; the page headings added by pdfTextContent do not.
  for (const auto& t : texts) r.recognised = r.recognised || (t && !t->empty());
  writeOutputs(r, [&](const fs::path& tmp) { return writeSearchablePdf(input, layers, tmp); }, where);
  logLine(tags::kScan, input.filename().string() + " 页数=" + std::to_string(count));
  return r;
}

ScannerOCR::Result processImage(TesseractPools& pools, const fs::path& input,
                                std::chrono::steady_clock::time_point started, const Where& where) {
  ScannerOCR::Result r;
  r.input = input;
  // Images here use the larger kMaxScanPixels limit.
  auto bitmap = loadImageFile(input, {kMaxScanPixels});
  if (!bitmap) return r;
  TempDir tmp;
  RecognitionOptions options;
  if (!tmp.path.empty()) options.textLayerPdf = tmp.path / "page.pdf";
  auto rec = recognise(pools, *bitmap, options);
  if (!rec.ok()) logLine(tags::kOcr, "版面识别失败 " + rec.error().message, LogLevel::warning);
  r.pages = 1;
  r.text = rec.ok() ? joinedText(rec.value()) : std::string();
  r.recognised = !r.text.empty();
  std::error_code ec;
  // The layer is empty when recognition failed or no layer file was produced.
  fs::path layer = rec.ok() && fs::exists(options.textLayerPdf, ec) ? options.textLayerPdf : fs::path();
  // bitmap is captured by reference; this is valid because writeOutputs finishes before the
  // function returns.
  writeOutputs(r, [&](const fs::path& tmp) { return writeImageSearchablePdf(*bitmap, layer, tmp); }, where);
  char secs[32];
  // started was taken in processFile, so the time includes locating the case root.
  std::snprintf(secs, sizeof secs, "%.1f", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  logLine(tags::kScan, input.filename().string() + " 用时=" + secs + "s");
  return r;
}

Task<void> runFiles(ScannerOCR::Services services, std::vector<fs::path> files,
                    std::function<void(const std::vector<ScannerOCR::Result>&)> finished) {
  // total is clamped to at least 1 by ProgressState.
  auto state = std::make_shared<ScannerOCR::ProgressState>(static_cast<int>(files.size()));
  std::function<void()> closeWindow;
  // Without a window layer, closeWindow stays empty and is never called.
  if (services.windows) closeWindow = services.windows->open(state);
  std::vector<ScannerOCR::Result> results;
  for (std::size_t i = 0; i < files.size(); ++i) {
    state->moveTo(static_cast<int>(i), files[i].filename().string());
    // Case roots are read again for each file before it goes to the worker.
    auto roots = services.caseRoots ? services.caseRoots() : std::vector<fs::path>();
    // The next file starts only after this one's result arrives, so files run one at a time.
    auto work = onWorker(services.workers, [&pools = services.pools, file = files[i], roots = std::move(roots)] {
      return ScannerOCR::processFile(pools, file, roots);
    });
    ScannerOCR::Result r = co_await work;
    results.push_back(std::move(r));
  }
  // Moving to the total marks the run as done.
  state->moveTo(static_cast<int>(files.size()));
  if (closeWindow) closeWindow();
  auto summary = ScannerOCR::summarize(results);
  // Button 0 is the first one, which reveals the file.
  auto asking = ask(services.dialogs, summary.message, summary.informative, {"在文件管理器中显示", "好"});
  int button = co_await asking;
  // Nothing is revealed when no file was recognised.
  if (button == 0 && summary.revealTarget) services.desktop.revealFile(*summary.revealTarget);
  // finished runs only after the alert has been answered.
  if (finished) finished(results);
}
}  // namespace

void ScannerOCR::pickAndRun() {
  FilePanels::OpenQuestion q;
  q.title = "选择扫描件（PDF / 图片）";
  q.multiple = true;
  q.filters.push_back({"扫描件（PDF / 图片）",
                       {"application/pdf", "image/png", "image/jpeg", "image/tiff", "image/heic", "image/bmp", "image/gif"},
                       {"pdf", "png", "jpg", "jpeg", "tif", "tiff", "heic", "bmp", "gif"}});
  // A cancelled panel gives an empty list and starts nothing.
  services_.panels.askOpenFiles(q, scope_.guard([this](std::vector<fs::path> files) {
    if (!files.empty()) run(std::move(files));
  }));
}

void ScannerOCR::run(std::vector<fs::path> files, std::function<void(const std::vector<Result>&)> finished) {
  // An empty list starts no run and shows no alert.
  if (files.empty()) return;
  scope_.spawn(runFiles(services_, std::move(files), std::move(finished)));
}

ScannerOCR::Result ScannerOCR::processFile(TesseractPools& pools, const fs::path& input,
                                           const std::vector<fs::path>& caseRoots) {
  auto started = std::chrono::steady_clock::now();
  Where where{{}, input};
  // Outside every case root, root stays empty and the input is used as spelled.
  if (auto found = CaseTree::locate(input, caseRoots)) where = {found->root, found->place};
  // All extensions other than .pdf, including none, take the image path.
  if (lower(input.extension().string()) == ".pdf") return processPDF(pools, input, where);
  return processImage(pools, input, started, where);
}

fs::path ScannerOCR::textOutputPath(const fs::path& input) {
  // Example: "scan.jpg" becomes "scan-文字.txt", and pdfOutputPath makes "scan.可搜索.pdf".
  return input.parent_path() / (input.stem().string() + "-文字.txt");
}

fs::path ScannerOCR::pdfOutputPath(const fs::path& input) {
  return input.parent_path() / (input.stem().string() + ".可搜索.pdf");
}

// Page numbers keep their original positions. Example: [A, absent, C] gives "\n===== 第 1 页
// =====\nA\n\n===== 第 3 页 =====\nC".
std::string ScannerOCR::pdfTextContent(const std::vector<std::optional<std::string>>& pageTexts) {
  std::string out;
  bool first = true;
  for (std::size_t i = 0; i < pageTexts.size(); ++i) {
    if (!pageTexts[i]) continue;
    if (!first) out += "\n";
    first = false;
    out += "\n===== 第 " + std::to_string(i + 1) + " 页 =====\n" + *pageTexts[i];
  }
  return out;
}

ScannerOCR::Summary ScannerOCR::summarize(const std::vector<Result>& results) {
  std::vector<const Result*> ok, failed;
  // Files are split by recognised; write errors are counted only among recognised files.
  for (const auto& r : results) (r.recognised ? ok : failed).push_back(&r);
  Summary s;
  s.message = "识别完成：" + std::to_string(ok.size()) + " 个文件";
  std::vector<std::string> lines;
  // At most six file lines are listed. Example: 8 recognised files give 6 lines plus "… 还有 2 个".
  for (std::size_t i = 0; i < ok.size() && i < 6; ++i)
    lines.push_back("· " + ok[i]->input.filename().string() + " — " + std::to_string(ok[i]->pages) + " 页 / " +
                    std::to_string(WaybillText::characterCount(ok[i]->text)) + " 字");
  if (ok.size() > 6) lines.push_back("… 还有 " + std::to_string(ok.size() - 6) + " 个");
  // A file that could not be opened as a PDF or an image is not a picture without text.
  const auto unreadable = std::count_if(failed.begin(), failed.end(), [](const Result* r) { return r->pages == 0; });
  const auto textless = static_cast<std::ptrdiff_t>(failed.size()) - unreadable;
  if (!failed.empty()) lines.push_back("");
  if (unreadable > 0)
    lines.push_back("无法读取（不是可识别的 PDF 或图片，或文件已损坏）：" + std::to_string(unreadable) + " 个，未写出文件");
  if (textless > 0)
    lines.push_back("失败（可能是纯图片无文字）：" + std::to_string(textless) + " 个，未写出文件");
  std::vector<const Result*> unwritten;
  bool renamed = false, written = false;
  for (const Result* r : ok) {
    if (r->writeError) unwritten.push_back(r);
    // An output whose name matches neither wanted name was numbered by NewFile because the wanted
    // name was taken.
    for (const auto& out : {r->outputText, r->outputPDF}) {
      written = written || out.has_value();
      renamed = renamed || (out && out->filename() != textOutputPath(r->input).filename() &&
                            out->filename() != pdfOutputPath(r->input).filename());
    }
  }
  if (!unwritten.empty()) {
    lines.push_back("");
    lines.push_back("结果文件没能写出：" + std::to_string(unwritten.size()) + " 个（" +
                    unwritten.front()->input.filename().string() + "：" + *unwritten.front()->writeError + "）");
  }
  if (written) {
    lines.push_back("");
    // Where some outputs were refused, only the written ones lie beside their files.
    lines.push_back(unwritten.empty() ? "输出：同名「可搜索.pdf」+「-文字.txt」，都在原文件旁边"
                                      : "写出的结果：同名「可搜索.pdf」+「-文字.txt」，在原文件旁边");
  }
  if (renamed) lines.push_back("已有同名文件的，新结果加了编号（如「-文字 (2).txt」），原有文件未改动");
  // Lines are joined with newlines; the empty entries become blank lines.
  for (std::size_t i = 0; i < lines.size(); ++i) s.informative += (i ? "\n" : "") + lines[i];
  // The first recognised input in result order is the one revealed.
  if (!ok.empty()) s.revealTarget = ok.front()->input;
  return s;
}

}  // namespace quorvel
