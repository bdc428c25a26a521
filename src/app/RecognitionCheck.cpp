/*
 * Recognises one image's text with a fresh set of engine pools: the text goes to standard output,
 * the engine module's file to standard error, and each failure to both the log and standard error.
 */
#include "app/RecognitionCheck.h"

#include <cstdio>

#include "base/AppError.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "platform/ocr/Bitmap.h"
#include "platform/ocr/EngineModule.h"
#include "platform/ocr/TesseractPool.h"
#include "platform/ocr/TextRecognizer.h"

namespace quorvel {

int recogniseFileAndReport(const std::string& file) {
  // Every failure path returns this lambda's 1 as the exit status.
  auto fail = [](const std::string& why) {
    logLine(tags::kOcr, "识别检查失败：" + why, LogLevel::error);
    std::fprintf(stderr, "识别检查失败：%s\n", why.c_str());
    return 1;
  };
  if (file.empty()) return fail("请在 --recognise 后给出图片文件");
  auto bitmap = loadImageFile(file);
  if (!bitmap) return fail("无法读取图片：" + file);
  TesseractPools pools;
  auto recognition = recognise(pools, *bitmap);
  if (!recognition.ok()) return fail(describe(recognition.error()));
  std::fprintf(stderr, "识别组件：%s\n", engineModuleFile().c_str());
  std::printf("%s\n", joinedText(recognition.value()).c_str());
  return 0;
}

}  // namespace quorvel
