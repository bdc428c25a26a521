// Scanned documents made searchable: a two-page scanned PDF and photos the test draws,
// the files written beside them, the summary and its reveal, and writes that fail.
#include <gtest/gtest.h>
#include <poppler.h>

#include <cerrno>
#include <fstream>
#include <mutex>

#include "ScanSamples.h"
#include "TestHelpers.h"
#include "base/ErrorDomains.h"
#include "base/WorkerPool.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeFilePanels.h"
#include "features/recognition/ScannerOCR.h"
#include "platform/Desktop.h"
#include "platform/NewFile.h"
#include "platform/ocr/TesseractPool.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/SearchablePdf.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {
// A Desktop that reports every openURI as done and only records what revealFile was given, so a
// summary's reveal can be checked without a file manager.
class RecordingDesktop : public Desktop {
 public:
  // Paths in the order revealFile received them; the picked-files test expects exactly one, the
  // input itself.
  std::vector<fs::path> revealed;
  bool openURI(const std::string&) override { return true; }
  void revealFile(const fs::path& file) override { revealed.push_back(file); }
};

// Each test works in its own temporary folder and captures every log line, so it can check file
// names, contents and logged messages.
class ScannerOCRTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep this folder apart from other runs, so name numbering
  // such as " (2)" only depends on what the test itself writes.
  fs::path dir = fs::temp_directory_path() / ("scan-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The sink and logged() both take this lock, because the sink may be called on threads other
  // than the test's, such as the WorkerPool's.
  std::mutex logMutex;
  std::vector<std::string> logs;
  // Handed to each processFile and recognise call and to the scanner's services.
  TesseractPools pools;

  // The folder is made before any sample is written into it, and the sink is installed before any
  // call that logs.
  void SetUp() override {
    fs::create_directories(dir);
    setLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex);
      logs.push_back(line);
    });
  }
  // The sink is cleared first: it captures this fixture, and a sink left set after the fixture is
  // gone would write into freed members.
  void TearDown() override {
    setLogSink({});
    fs::remove_all(dir);
  }
  // Substring match over all captured lines, so a prefix such as "[Quorvel][SCAN] PDF 写入失败"
  // matches a line carrying more details.
  bool logged(const std::string& part) {
    std::lock_guard lock(logMutex);
    for (auto& l : logs)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // Reads the whole file as bytes to end of file; a file that cannot be opened gives an empty
  // string.
  static std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Draws the lines into a 900×300 PNG; the photo test relies on that size to check one point per
  // pixel.
  fs::path photo(const std::string& name, const std::vector<std::string>& lines) {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary) << textPagePng(lines, 900, 300);
    return p;
  }
};

// One inner list per page: the two lists become the two-page scan whose result has pages equal to
// 2.
const std::vector<std::vector<std::string>> kNotice = {
    {"北京市朝阳区人民法院", "民事判决书", "案号：（2026）京0105民初12345号", "原告：张明，男，汉族"},
    {"本判决为终审判决。", "审判长  李华", "二〇二六年三月十八日"}};
}  // namespace

// The outputs are written beside the input, the text has a heading per page, the PDF looks pixel
// for pixel like the scan yet holds extractable text, and reruns never overwrite.
TEST_F(ScannerOCRTest, TwoPageScanBecomesASearchablePdfThatLooksTheSame) {
  auto input = dir / "判决书.PDF";  // the extension in capitals is still a PDF
  writeScannedPdf(input, kNotice);
  // processFile runs synchronously on the calling thread and returns pages, recognised text and
  // the paths it wrote.
  auto r = ScannerOCR::processFile(pools, input);
  EXPECT_EQ(r.pages, 2);
  EXPECT_TRUE(r.recognised);
  ASSERT_TRUE(r.outputText);
  ASSERT_TRUE(r.outputPDF);
  // The stem is kept and the extension replaced: "-文字.txt" for the text, ".可搜索.pdf" for the PDF.
  EXPECT_EQ(*r.outputText, dir / "判决书-文字.txt");
  EXPECT_EQ(*r.outputPDF, dir / "判决书.可搜索.pdf");
  std::string text = readFile(*r.outputText);
  EXPECT_EQ(text, r.text);
  // rfind with position 0 is a starts-with test: the text opens with a newline and the first
  // page's heading.
  EXPECT_EQ(text.rfind("\n===== 第 1 页 =====\n", 0), 0u) << text;
  // Every later heading follows a blank line, so the second page's section starts at "\n\n".
  auto second = text.find("\n\n===== 第 2 页 =====\n");
  ASSERT_NE(second, std::string::npos) << text;
  // Spaces are removed before the search, so spacing in the recognised text cannot hide the case
  // number.
  EXPECT_NE(withoutSpaces(text.substr(0, second)).find("京0105民初12345号"), std::string::npos) << text;
  EXPECT_NE(text.find("终审判决", second), std::string::npos) << text;

  auto src = PdfDocument::open(input);
  auto out = PdfDocument::open(*r.outputPDF);
  ASSERT_TRUE(src && out);
  ASSERT_EQ(out->pageCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(out->pageSize(i)->width, src->pageSize(i)->width);
    EXPECT_DOUBLE_EQ(out->pageSize(i)->height, src->pageSize(i)->height);
    // Equal pixels at scale 1.0 show that the added text layer changes nothing visible.
    auto a = src->render(i, 1.0), b = out->render(i, 1.0);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->rgb == b->rgb) << "page " << i + 1 << " looks different";
  }
  {
    // Drawn onto a context (as the preview window draws), the page looks as rendered.
    auto rendered = out->render(0, 1.0);
    ASSERT_TRUE(rendered);
    // Painting white first gives the same background as a render, so the drawn page can be
    // compared byte for byte; page 7 of two pages makes draw return false.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rendered->width, rendered->height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    EXPECT_TRUE(out->draw(0, cr));
    EXPECT_FALSE(out->draw(7, cr));  // no such page
    cairo_destroy(cr);
    // The flush makes cairo's drawing visible in the surface memory before it is read, and the
    // stride is passed because rows may be wider than width × 4 bytes.
    cairo_surface_flush(surface);
    auto drawn = bitmapFromArgb32(cairo_image_surface_get_data(surface), rendered->width, rendered->height,
                                  cairo_image_surface_get_stride(surface));
    cairo_surface_destroy(surface);
    EXPECT_TRUE(drawn.rgb == rendered->rgb);
  }
  // The invisible layer is found by a PDF text extractor.
  std::string cmd = "pdftotext -enc UTF-8 '" + r.outputPDF->string() + "' -";
  // Filled from pdftotext's output in 4096-byte chunks until fread returns 0; if the command
  // yields nothing it stays empty and the search below fails.
  std::string extracted;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) extracted.append(buf, n);
    pclose(p);
  }
  EXPECT_NE(withoutSpaces(extracted).find("京0105民初12345号"), std::string::npos) << extracted;
  // The log line names the input file as given, capital extension included, with its page count.
  EXPECT_TRUE(logged("[Quorvel][SCAN] 判决书.PDF 页数=2"));

  // Recognising the output again names its outputs after it.
  auto again = ScannerOCR::processFile(pools, *r.outputPDF);
  EXPECT_EQ(again.outputPDF, dir / "判决书.可搜索.可搜索.pdf");
  EXPECT_EQ(again.outputText, dir / "判决书.可搜索-文字.txt");
  // A rerun keeps the first run's outputs and numbers its own.
  const std::string firstPdf = readFile(*r.outputPDF);
  // Both output names are taken now, so the rerun gets " (2)" before the extension while the first
  // run's files keep their exact bytes.
  auto rerun = ScannerOCR::processFile(pools, input);
  EXPECT_EQ(rerun.text, r.text);
  EXPECT_EQ(rerun.outputText, dir / "判决书-文字 (2).txt");
  EXPECT_EQ(rerun.outputPDF, dir / "判决书.可搜索 (2).pdf");
  EXPECT_EQ(readFile(*r.outputText), r.text);
  EXPECT_EQ(readFile(*r.outputPDF), firstPdf);
}

TEST_F(ScannerOCRTest, PhotosBlankPagesAndFailedWrites) {
  auto shot = photo("scan.page1.png", {"送达回证", "案号：（2026）京0105民初12345号"});
  auto r = ScannerOCR::processFile(pools, shot);
  EXPECT_EQ(r.pages, 1);
  EXPECT_TRUE(r.recognised);
  // Only PDF pages get "=====" headings; a single image gives its text bare.
  EXPECT_EQ(r.text.find("====="), std::string::npos);  // no heading for an image
  EXPECT_EQ(r.outputText, dir / "scan.page1-文字.txt");
  ASSERT_EQ(r.outputPDF, dir / "scan.page1.可搜索.pdf");
  auto pdf = PdfDocument::open(*r.outputPDF);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->pageCount(), 1);
  EXPECT_DOUBLE_EQ(pdf->pageSize(0)->width, 900);  // one point per pixel
  EXPECT_DOUBLE_EQ(pdf->pageSize(0)->height, 300);

  // A sibling input of the same name keeps the photo's outputs and numbers its own.
  const std::string photoText = readFile(*r.outputText);
  // "scan.page1.pdf" has the same stem as "scan.page1.png", so its outputs collide with the
  // photo's and are numbered instead.
  auto sibling = dir / "scan.page1.pdf";
  writeScannedPdf(sibling, {{"送达回证", "案号：（2026）京0105民初777号"}});
  auto pdfSibling = ScannerOCR::processFile(pools, sibling);
  ASSERT_TRUE(pdfSibling.recognised);
  EXPECT_EQ(pdfSibling.outputText, dir / "scan.page1-文字 (2).txt");
  EXPECT_EQ(pdfSibling.outputPDF, dir / "scan.page1.可搜索 (2).pdf");
  EXPECT_EQ(readFile(*r.outputText), photoText);
  // The photo's PDF still has its 900-point width, so it was not replaced by the sibling's.
  EXPECT_EQ(PdfDocument::open(*r.outputPDF)->pageSize(0)->width, 900);

  // A scan with no text: not counted as recognised, and nothing is written, so the
  // good outputs of an earlier run stay as they were.
  auto blank = dir / "blank.pdf";
  // Two empty pages: both are counted, yet with no text the result is not recognised and no output
  // is attempted.
  writeScannedPdf(blank, {{}, {}});
  std::ofstream(dir / "blank-文字.txt") << "earlier text";
  auto none = ScannerOCR::processFile(pools, blank);
  EXPECT_EQ(none.pages, 2);
  EXPECT_FALSE(none.recognised);
  EXPECT_FALSE(none.outputPDF || none.outputText);
  EXPECT_EQ(readFile(dir / "blank-文字.txt"), "earlier text");
  EXPECT_FALSE(fs::exists(dir / "blank-文字 (2).txt"));
  EXPECT_FALSE(fs::exists(dir / "blank.可搜索.pdf"));

  // A link planted where an output goes is neither followed nor replaced.
  auto linked = photo("linked.png", {"案号：（2026）京0105民初2号"});
  std::ofstream(dir / "victim.txt") << "not yours";
  fs::create_symlink(dir / "victim.txt", dir / "linked-文字.txt");
  fs::create_symlink(dir / "nowhere.pdf", dir / "linked.可搜索.pdf");
  auto throughLink = ScannerOCR::processFile(pools, linked);
  EXPECT_EQ(throughLink.outputText, dir / "linked-文字 (2).txt");
  EXPECT_EQ(throughLink.outputPDF, dir / "linked.可搜索 (2).pdf");
  EXPECT_EQ(readFile(dir / "victim.txt"), "not yours");
  EXPECT_FALSE(fs::exists(dir / "nowhere.pdf"));
  EXPECT_TRUE(fs::is_symlink(dir / "linked-文字.txt"));

  // Not a PDF, not an image: nothing written.
  std::ofstream(dir / "notes.pdf") << "not a pdf";
  // Bytes that are neither PDF nor image give zero pages and no output.
  auto unreadable = ScannerOCR::processFile(pools, dir / "notes.pdf");
  EXPECT_EQ(unreadable.pages, 0);
  EXPECT_FALSE(unreadable.outputPDF || unreadable.outputText);
  EXPECT_FALSE(fs::exists(dir / "notes-文字.txt"));

  // Outputs that cannot be written (every name taken) are reported and left out of the result.
  auto blocked = photo("blocked.png", {"案号：（2026）京0105民初1号"});
  // Every numbered name up to kMaxNames is a directory holding an entry, so neither output has a
  // free name; the error reports how many names are taken.
  for (int n = 1; n <= NewFile::kMaxNames; ++n) {
    fs::create_directories(NewFile::numbered(dir / "blocked.可搜索.pdf", n) / "x");
    fs::create_directories(NewFile::numbered(dir / "blocked-文字.txt", n) / "x");
  }
  auto failed = ScannerOCR::processFile(pools, blocked);
  EXPECT_TRUE(failed.recognised);
  EXPECT_FALSE(failed.outputPDF);
  EXPECT_FALSE(failed.outputText);
  ASSERT_TRUE(failed.writeError);
  EXPECT_NE(failed.writeError->find("同名文件已有 99 个"), std::string::npos) << *failed.writeError;
  EXPECT_TRUE(logged("[Quorvel][SCAN] PDF 写入失败"));
  EXPECT_TRUE(logged("[Quorvel][SCAN] 文本写入失败"));
  // The temporary files here begin with ".blocked"; finding none shows that failed writes cleaned
  // up.
  for (auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind(".blocked", 0), 0u) << "temporary file left: " << e.path();
}

// Failures of the recogniser, the writers and the temporary-file write say which kind
// they are and why, and leave no output or temporary file behind.
TEST_F(ScannerOCRTest, RecogniserAndWriterFailuresSayWhy) {
  // An empty Bitmap is refused before recognition, in the OCR domain with its own code.
  auto rec = recognise(pools, Bitmap{});
  ASSERT_FALSE(rec.ok());
  EXPECT_EQ(rec.error().domain, errors::kOcr);
  EXPECT_EQ(rec.error().code, errors::kOcrEmptyImage);
  EXPECT_EQ(rec.error().message, "空图像");

  auto out = dir / "out.pdf";
  // The PDF writer refuses an empty image too, reported in the PDF domain.
  auto empty = writeImageSearchablePdf(Bitmap{}, {}, out);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().domain, errors::kPdf);
  EXPECT_EQ(empty.error().message, "空图像");

  std::ofstream(dir / "notes.pdf") << "not a pdf";
  // A file that does not parse as PDF fails with a non-zero code and a message, and the target
  // path is never created.
  auto damaged = writeSearchablePdf(dir / "notes.pdf", {}, out);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().domain, errors::kPdf);
  EXPECT_NE(damaged.error().code, 0) << "qpdf's error code";
  EXPECT_FALSE(damaged.error().message.empty());
  EXPECT_FALSE(fs::exists(out));

  // A missing folder fails as a file error carrying errno ENOENT and a message with a fixed
  // prefix.
  auto noFolder = writeAtomically(dir / "missing" / "a.txt", [](const fs::path&) { return Result<void>(); });
  ASSERT_FALSE(noFolder.ok());
  EXPECT_EQ(noFolder.error().domain, errors::kFile);
  EXPECT_EQ(noFolder.error().code, ENOENT);
  EXPECT_EQ(noFolder.error().message.rfind("无法在目标文件夹创建文件：", 0), 0u) << noFolder.error().message;

  // A thrown failure of the write is its failure; the temporary file goes.
  auto thrown = writeAtomically(dir / "b.txt", [](const fs::path&) -> Result<void> {
    throw AppError(errors::kPdf, 7, "写不下去");
  });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error().domain, errors::kPdf);
  EXPECT_EQ(thrown.error().code, 7);
  EXPECT_EQ(thrown.error().message, "写不下去");
  // Any entry starting with "." counts as a leftover temporary file; only notes.pdf should remain.
  for (auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind(".", 0), 0u) << "temporary file left: " << e.path();
}

TEST_F(ScannerOCRTest, PickedFilesRunToASummaryThatRevealsTheFirstRecognisedInput) {
  FakeFilePanels panels;
  FakeDialogs dialogs;
  RecordingDesktop desktop;
  // Two workers run the files off the main loop; the callback arrives through the main loop, which
  // waitUntil keeps turning.
  WorkerPool workers{2};
  ScannerOCR scanner({dialogs, panels, desktop, workers, pools});
  auto blankPhoto = dir / "空白.png";
  std::ofstream(blankPhoto, std::ios::binary) << textPagePng({}, 400, 200);
  auto notice = photo("传票.png", {"传票", "案号：（2026）京0105民初12345号"});
  auto scan = dir / "判决书.pdf";
  writeScannedPdf(scan, kNotice);
  // Button 0 of the summary is "在文件管理器中显示", so answering 0 makes the summary reveal a file.
  dialogs.answer = 0;
  std::optional<std::vector<ScannerOCR::Result>> results;
  // Cancelling starts nothing.
  panels.openAnswer = {};
  scanner.pickAndRun();
  drainMainLoop();
  ASSERT_EQ(panels.openAsked.size(), 1u);
  EXPECT_EQ(panels.openAsked[0].title, "选择扫描件（PDF / 图片）");
  EXPECT_TRUE(panels.openAsked[0].multiple);
  EXPECT_EQ(panels.openAsked[0].filters.at(0).mimeTypes.front(), "application/pdf");
  // Turning the loop a little longer gives any late start time to show a dialog, which must not
  // happen.
  runMainLoopUntil([] { return false; }, 100);
  EXPECT_TRUE(dialogs.shown.empty());

  // 4096 bytes that the summary below counts as unreadable, not as a picture without text.
  auto noise = dir / "乱码.png";
  {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919 + 13) % 251));
    std::ofstream(noise, std::ios::binary) << bytes;
  }
  // Blank photo (no text), noise (unreadable), notice and scan (recognised): two files recognised,
  // one line each for the other two.
  scanner.run({blankPhoto, noise, notice, scan}, [&](const std::vector<ScannerOCR::Result>& r) { results = r; });
  ASSERT_TRUE(waitUntil([&] { return results.has_value(); }, 60000));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  const auto& alert = dialogs.shown[0];
  EXPECT_EQ(alert.title, "识别完成：2 个文件");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"在文件管理器中显示", "好"}));
  EXPECT_NE(alert.text.find("· 传票.png — 1 页 / "), std::string::npos) << alert.text;
  EXPECT_NE(alert.text.find("· 判决书.pdf — 2 页 / "), std::string::npos) << alert.text;
  EXPECT_NE(alert.text.find("\n\n无法读取（不是可识别的 PDF 或图片，或文件已损坏）：1 个，未写出文件\n失败（可能是纯图片无文字）：1 个"),
            std::string::npos)
      << alert.text;
  ASSERT_EQ(desktop.revealed.size(), 1u);
  // The first two inputs were not recognised, so the first recognised input in the given order is
  // notice.
  EXPECT_EQ(desktop.revealed[0], notice);  // the input, not an output
}

TEST_F(ScannerOCRTest, OutputsOfAScanInTheCaseCopyAreNotWrittenThroughALink) {
  FakeFilePanels panels;
  FakeDialogs dialogs;
  RecordingDesktop desktop;
  WorkerPool workers{2};
  // The contract folder in the case copy holds a directory link that leads to decoy, outside the
  // copy.
  const fs::path root = dir / "墨衡台卷宗";
  const fs::path decoy = dir / "decoy";
  fs::create_directories(root / "合同A");
  fs::create_directories(decoy);
  fs::create_directory_symlink(decoy, root / "合同A" / "00_合同公共材料");
  ScannerOCR::Services services{dialogs, panels, desktop, workers, pools};
  // caseRoots tells the scanner where the case copy is; outputs of an input reached through a link
  // inside it are refused.
  services.caseRoots = [root] { return std::vector<fs::path>{root}; };
  ScannerOCR scanner(services);
  // Picked through the link, as a file dialog gives it.
  std::ofstream(decoy / "扫描件.png", std::ios::binary) << textPagePng({"送达回证", "案号：（2026）京0105民初9号"}, 900, 300);
  std::optional<std::vector<ScannerOCR::Result>> results;
  scanner.run({root / "合同A" / "00_合同公共材料" / "扫描件.png"},
              [&](const std::vector<ScannerOCR::Result>& r) { results = r; });
  ASSERT_TRUE(waitUntil([&] { return results.has_value(); }, 60000));
  ASSERT_EQ(results->size(), 1u);
  const auto& r = results->front();
  EXPECT_TRUE(r.recognised);
  EXPECT_FALSE(r.outputText || r.outputPDF);
  ASSERT_TRUE(r.writeError);
  // Recognition still succeeds; only writing is refused, and the error names the linked folder.
  EXPECT_NE(r.writeError->find("「00_合同公共材料」是一个链接"), std::string::npos) << *r.writeError;
  EXPECT_EQ(test::entryNames(decoy), std::vector<std::string>{"扫描件.png"});
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // With nothing written, the summary leaves out the line saying outputs are beside the originals.
  EXPECT_EQ(dialogs.shown[0].text.find("都在原文件旁边"), std::string::npos) << dialogs.shown[0].text;
  EXPECT_NE(dialogs.shown[0].text.find("结果文件没能写出：1 个"), std::string::npos) << dialogs.shown[0].text;

  // The same file through a linked parent of the documents folder: still refused.
  const fs::path docs = dir / "文档-link";
  // This link sits above the case root, so the path spells the copy from elsewhere yet still
  // passes the linked folder.
  fs::create_directory_symlink(dir, docs);
  results.reset();
  scanner.run({docs / "墨衡台卷宗" / "合同A" / "00_合同公共材料" / "扫描件.png"},
              [&](const std::vector<ScannerOCR::Result>& r) { results = r; });
  ASSERT_TRUE(waitUntil([&] { return results.has_value(); }, 60000));
  EXPECT_FALSE(results->front().outputText || results->front().outputPDF);
  EXPECT_EQ(test::entryNames(decoy), std::vector<std::string>{"扫描件.png"});
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[1].text.find("都在原文件旁边"), std::string::npos) << dialogs.shown[1].text;

  // Through a link to the contract's folder, then through the copy's link: refused too.
  const fs::path contract = dir / "合同A-link";
  // A link straight to the contract folder, followed by the copy's own link, is refused the same
  // way.
  fs::create_directory_symlink(root / "合同A", contract);
  results.reset();
  scanner.run({contract / "00_合同公共材料" / "扫描件.png"}, [&](const std::vector<ScannerOCR::Result>& r) { results = r; });
  ASSERT_TRUE(waitUntil([&] { return results.has_value(); }, 60000));
  EXPECT_FALSE(results->front().outputText || results->front().outputPDF);
  EXPECT_EQ(test::entryNames(decoy), std::vector<std::string>{"扫描件.png"});
  ASSERT_EQ(dialogs.shown.size(), 3u);
  EXPECT_NE(dialogs.shown[2].text.find("结果文件没能写出：1 个"), std::string::npos) << dialogs.shown[2].text;

  // The same scan in a real folder of the copy: written beside it.
  fs::create_directories(root / "合同A" / "01_证据");
  fs::copy_file(decoy / "扫描件.png", root / "合同A" / "01_证据" / "扫描件.png");
  // In a real folder of the copy the outputs go beside the scan; the third argument is the case
  // roots list.
  auto beside = ScannerOCR::processFile(pools, root / "合同A" / "01_证据" / "扫描件.png", {root});
  EXPECT_EQ(beside.outputText, root / "合同A" / "01_证据" / "扫描件-文字.txt");
}

TEST(ScannerOCRText, SectionsNamesAndSummaryLines) {
  // A page that could not be rendered has no section; the others keep their page numbers.
  EXPECT_EQ(ScannerOCR::pdfTextContent({std::string("甲"), std::nullopt, std::string("丙\n丁")}),
            "\n===== 第 1 页 =====\n甲\n\n===== 第 3 页 =====\n丙\n丁");
  EXPECT_EQ(ScannerOCR::textOutputPath("/a/合同.pdf"), fs::path("/a/合同-文字.txt"));
  // A name with no extension gets the suffix appended; an image's extension is replaced just as a
  // PDF's.
  EXPECT_EQ(ScannerOCR::pdfOutputPath("/a/scan"), fs::path("/a/scan.可搜索.pdf"));
  EXPECT_EQ(ScannerOCR::pdfOutputPath("/a/photo.jpg"), fs::path("/a/photo.可搜索.pdf"));

  std::vector<ScannerOCR::Result> eight;
  for (int i = 0; i < 8; ++i) {
    fs::path in = "/s/f" + std::to_string(i) + ".pdf";
    // Fields in order: input, pages, text, recognised, PDF output, text output; an optional write
    // error follows.
    eight.push_back({in, 3, "\n===== 第 1 页 =====\n案号", true, ScannerOCR::pdfOutputPath(in), ScannerOCR::textOutputPath(in)});
  }
  auto s = ScannerOCR::summarize(eight);
  EXPECT_EQ(s.message, "识别完成：8 个文件");
  // Only six files are listed, then "… 还有 2 个"; 21 字 is the count of characters in the whole text,
  // heading included: 1 newline, 5 "=", 7 from " 第 1 页 ", 5 "=", 1 newline and 2 for 案号.
  EXPECT_EQ(s.informative,
            "· f0.pdf — 3 页 / 21 字\n· f1.pdf — 3 页 / 21 字\n· f2.pdf — 3 页 / 21 字\n· f3.pdf — 3 页 / 21 字\n"
            "· f4.pdf — 3 页 / 21 字\n· f5.pdf — 3 页 / 21 字\n… 还有 2 个\n\n"
            "输出：同名「可搜索.pdf」+「-文字.txt」，都在原文件旁边");
  EXPECT_EQ(s.revealTarget, fs::path("/s/f0.pdf"));
  // Pages but no recognition count as failed; nothing is revealed and no output line is written.
  auto none = ScannerOCR::summarize({{"/s/x.pdf", 2, "\n===== 第 1 页 =====\n", false}});
  EXPECT_EQ(none.message, "识别完成：0 个文件");
  EXPECT_NE(none.informative.find("失败（可能是纯图片无文字）：1 个，未写出文件"), std::string::npos);
  EXPECT_FALSE(none.revealTarget);
  // Nothing written: no line says where the outputs are. A file that could not be read
  // at all (no page) is said as such, not as a picture without text.
  EXPECT_EQ(none.informative.find("输出："), std::string::npos) << none.informative;
  // Zero pages means unreadable, and one page without text means failed; each group gets its own
  // line.
  auto unread = ScannerOCR::summarize({{"/s/乱码.png", 0, "", false}, {"/s/空白.png", 1, "", false}});
  EXPECT_EQ(unread.informative,
            "\n无法读取（不是可识别的 PDF 或图片，或文件已损坏）：1 个，未写出文件\n失败（可能是纯图片无文字）：1 个，未写出文件");

  // Numbered outputs and outputs that could not be written are said.
  ScannerOCR::Result numbered{"/s/a.pdf", 1, "案号", true, fs::path("/s/a.可搜索 (2).pdf"), fs::path("/s/a-文字 (2).txt")};
  ScannerOCR::Result unwritten{"/s/b.pdf", 1, "案号", true, std::nullopt, std::nullopt, std::string("磁盘已满")};
  // Unwritten results are listed with input name and reason, and " (2)" in an output name adds the
  // note about numbering, which the eight unnumbered results lack.
  auto said = ScannerOCR::summarize({numbered, unwritten});
  EXPECT_NE(said.informative.find("\n\n结果文件没能写出：1 个（b.pdf：磁盘已满）"), std::string::npos) << said.informative;
  EXPECT_NE(said.informative.find("已有同名文件的，新结果加了编号（如「-文字 (2).txt」），原有文件未改动"),
            std::string::npos);
  EXPECT_EQ(ScannerOCR::summarize(eight).informative.find("加了编号"), std::string::npos);
}
