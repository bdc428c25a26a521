/*
 * Runs one interactive screen capture as a coroutine. captureAndAnalyze spawns runCapture into the
 * object's task scope, passing a copy of the configuration and a shared counter that counts the
 * run for as long as it lasts. The run makes a temporary capture file and awaits the capture. On
 * the worker pool it then checks that the file is a PNG, recognises its text and extracts the
 * signals, and finally hands them to the presenter. A missing recogniser or a thrown recognition
 * error becomes "" plus a log line, so the later steps always receive text.
 */
#include "features/recognition/ScreenCaptureOCR.h"

#include <fstream>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/Task.h"
#include "core/Dialogs.h"
#include "features/recognition/OcrEngine.h"
#include "platform/ocr/TesseractPool.h"

namespace quorvel {

namespace {

// Shared by runCapture, recognizeText and recognizeTextWith. An empty function or any exception
// from it yields "", so no caller has to catch.
std::string recognizeWith(const ScreenCaptureOCR::Recognizer& recognize, const std::string& pngPath) {
  if (!recognize) {
    logLine(tags::kScreenOcr, "识别失败：本机识别尚未接入");
    return "";
  }
  try {
    return recognize(pngPath);
  } catch (...) {
    logLine(tags::kScreenOcr, "识别失败：" + describe(std::current_exception()));
  }
  return "";
}

// One capture from the selection to the window. Holds copies of what it needs, so a
// reconfigured service does not change a run under way.
Task<void> runCapture(Dialogs& dialogs, WorkerPool& workers, ScreenCaptureOCR::Config config,
                      std::shared_ptr<int> running) {
  ++*running;
  // Done's destructor runs on every exit path, including each co_return and destruction of a
  // suspended coroutine frame. The count therefore drops exactly once per run, and the shared_ptr
  // keeps the counter alive even if the service has gone.
  struct Done {
    std::shared_ptr<int> running;
    ~Done() { --*running; }
  } done{running};

  // Removed when this run ends, whatever way it ends.
  std::unique_ptr<CaptureFile> file;
  try {
    // CaptureFile::create reports failure by throwing AppError; the run then ends before any
    // capture tool is started.
    file = CaptureFile::create();
  } catch (const AppError& e) {
    logLine(tags::kScreenOcr, "无法创建临时截图文件：" + e.message);
    co_return;
  }

  auto capture = captureScreenRegion(file->path(), config.capture);
  ScreenCaptureResult result = co_await capture;
  if (result.failedWith(errors::kCaptureCancelled)) co_return;
  if (result.failedWith(errors::kNoCaptureTool)) {
    logLine(tags::kScreenOcr, "没有可用的截图工具，已提示安装");
    dialogs.alert(kNoCaptureToolTitle, kNoCaptureToolText);
    co_return;
  }
  if (result.error) {
    // The user sees nothing; the log says which way failed.
    const std::string& why = result.error->message;
    // For example, tool "xdg-desktop-portal" logs the portal prefix, while any other tool name is
    // logged in front of the start-failure text.
    logLine(tags::kScreenOcr,
            result.tool == "xdg-desktop-portal" ? "截图门户失败：" + why : result.tool + " 启动失败：" + why);
    co_return;
  }

  std::string path = file->path();
  // The path and the recogniser are captured by value, so the worker never touches `file` or the
  // service's configuration.
  auto analyze = onWorker(workers, [path, recognize = config.recognize]() -> std::optional<LegalOCRSignals> {
    // An unreadable capture ends the run quietly.
    if (!looksLikePng(path)) return std::nullopt;
    return extractSignals(recognizeWith(recognize, path));
  });
  std::optional<LegalOCRSignals> signals = co_await analyze;
  // The file is dropped only after the worker is done with it, and before the result is presented.
  file.reset();
  if (!signals) co_return;
  if (config.present)
    config.present(*signals);
  else
    logLine(tags::kScreenOcr, "识别完成，但结果窗口尚未接入");
}

}  // namespace

// The lambda holds `pools` by reference, so the pools must outlive every copy of the returned
// recogniser.
ScreenCaptureOCR::Recognizer ScreenCaptureOCR::deviceRecognizer(TesseractPools& pools) {
  return [&pools](const std::string& pngPath) {
    return OcrEngine::textFromImageFile(pools, pngPath, TesseractPool::kAllChinese);
  };
}

bool looksLikePng(const std::string& path) {
  // Compared against the first eight bytes read below.
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  // Files shorter than 24 bytes fail the read and count as not a PNG.
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  if (!std::equal(std::begin(kSignature), std::end(kSignature), head)) return false;
  // IHDR: width and height, big-endian, right after the chunk header.
  auto be32 = [&](int at) {
    return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) | (uint32_t(head[at + 2]) << 8) |
           uint32_t(head[at + 3]);
  };
  // Bytes 12–15 must name the first chunk, and both dimensions must be nonzero; a 0×N header is
  // rejected.
  return std::equal(head + 12, head + 16, "IHDR") && be32(16) > 0 && be32(20) > 0;
}

ScreenCaptureOCR::ScreenCaptureOCR(Dialogs& dialogs, WorkerPool& workers)
    : ScreenCaptureOCR(dialogs, workers, Config{}) {}

void ScreenCaptureOCR::captureAndAnalyze() {
  // The diagnostic modes never capture.
  if (config_.mode == AppMode::diagnostic) return;
  // config_ is copied at spawn time, so a configure() call made during the run does not reach it.
  scope_.spawn(runCapture(dialogs_, workers_, config_, running_));
}

std::string ScreenCaptureOCR::recognizeTextWith(const Recognizer& recognize, const std::string& pngPath) {
  return recognizeWith(recognize, pngPath);
}

std::string ScreenCaptureOCR::recognizeText(const std::string& pngPath) const {
  return recognizeWith(config_.recognize, pngPath);
}

void ScreenCaptureOCR::presentResult(const LegalOCRSignals& signals) {
  if (config_.present) config_.present(signals);
}

}  // namespace quorvel
