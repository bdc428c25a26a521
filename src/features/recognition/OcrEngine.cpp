/*
 * Front ends to the OCR engine. They decode image data URLs within size limits, recognise text or
 * lines through the Tesseract pools, warm the engines with a drawn sample on a worker, and turn
 * waybill images into a JSON object of fields. These functions log a failure and answer empty text
 * or the "unreadable" object instead of passing an error on.
 */
#include "features/recognition/OcrEngine.h"

#include <cairo.h>
#include <glib.h>
#include <malloc.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>

#include "base/Log.h"
#include "base/LogTags.h"
#include "base/WorkerPool.h"

namespace quorvel::OcrEngine {
namespace {
// The JSON keys are fixed; callers read these exact names.
nlohmann::json result(const WaybillText::Fields& f) {
  return nlohmann::json{{"tracking_no", f.trackingNo}, {"courier", f.courier}, {"sender", f.sender},
                        {"recipient", f.recipient},    {"remark", f.remark},   {"status", f.status},
                        {"msg", f.msg}};
}

// Other fields keep their defaults; only the status and the message are set.
nlohmann::json unreadable() {
  WaybillText::Fields f;
  f.status = "red";
  f.msg = "图片解析失败";
  return result(f);
}

// '=' is accepted so padding survives the filtering.
bool isBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// The size is checked before anything is copied. The payload is what follows the last comma, or
// the whole string when there is none. Characters outside the base64 alphabet, such as line
// breaks, are dropped. Example: "data:image/png;base64,iVBOR…" decodes "iVBOR…".
std::optional<std::string> base64Payload(const std::string& url) {
  if (url.size() > kMaxDataURLBytes) return std::nullopt;
  auto comma = url.rfind(',');
  std::string payload;
  payload.reserve(url.size());
  for (std::size_t i = comma == std::string::npos ? 0 : comma + 1; i < url.size(); ++i)
    if (isBase64(url[i])) payload += url[i];
  // No usable characters and empty decoded bytes both give nullopt.
  if (payload.empty()) return std::nullopt;
  gsize len = 0;
  guchar* raw = g_base64_decode(payload.c_str(), &len);
  std::string bytes = raw ? std::string(reinterpret_cast<const char*>(raw), len) : std::string();
  g_free(raw);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}


// The warm-up sample: a short postal-form number on white, as a waybill would show it.
Bitmap sampleImage() {
  // The 160×80 surface is painted white first, so the text shows black on white.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 80);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 18px");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "EA123456789", -1);
  cairo_move_to(cr, 6, 24);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  // Flushed so that all drawing is finished before the pixels are read.
  cairo_surface_flush(s);
  Bitmap b = bitmapFromArgb32(cairo_image_surface_get_data(s), 160, 80, cairo_image_surface_get_stride(s));
  cairo_surface_destroy(s);
  return b;
}
}  // namespace

void warmUp(TesseractPools& pools, WorkerPool& workers) {
  // Runs on a worker; pools is captured by reference and must outlive the task.
  workers.submit([&pools] {
    Bitmap sample = sampleImage();
    auto start = std::chrono::steady_clock::now();
    (void)text(pools, sample);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", secs);
    logLine(tags::kOcr, std::string("预热完成，耗时 ") + buf + " 秒");
#ifdef __GLIBC__
    // The engine's loading freed several megabytes of buffers it does not keep, and the
    // start its own before it: their pages go back to the system, not to the allocator.
    malloc_trim(0);
#endif
  });
}

std::optional<std::string> decodeImageDataURL(const std::string& url) {
  auto bytes = base64Payload(url);
  // The bytes are decoded only to check that they form an image within the pixel limit; the raw
  // bytes are returned, not the bitmap.
  if (!bytes || !decodeImage(*bytes, {kMaxImagePixels})) return std::nullopt;
  return bytes;
}

std::optional<Bitmap> image(const std::string& url) {
  auto bytes = base64Payload(url);
  if (!bytes) return std::nullopt;
  return decodeImage(*bytes, {kMaxImagePixels});
}

// On failure a warning is logged and an empty string is returned, the same as for an image without
// text.
std::string text(TesseractPools& pools, const Bitmap& image, const std::string& languages) {
  RecognitionOptions options;
  options.languages = languages;
  auto r = recognise(pools, image, options);
  if (!r.ok()) {
    logLine(tags::kOcr, "识别失败 " + r.error().message, LogLevel::warning);
    return {};
  }
  return joinedText(r.value());
}

std::vector<RecognisedLine> lines(TesseractPools& pools, const Bitmap& image) {
  // Recognises with default options and keeps each line as a RecognisedLine.
  auto r = recognise(pools, image);
  if (!r.ok()) {
    logLine(tags::kOcr, "版面识别失败 " + r.error().message, LogLevel::warning);
    return {};
  }
  return std::move(r).value();
}

std::string textFromImageFile(TesseractPools& pools, const std::string& path) {
  return textFromImageFile(pools, path, {});
}

std::string textFromImageFile(TesseractPools& pools, const std::string& path, const std::string& languages) {
  // Files above kMaxImagePixels fail to load and give empty text.
  auto bitmap = loadImageFile(path, {kMaxImagePixels});
  if (!bitmap) {
    logLine(tags::kOcr, "无法读取图片 " + path, LogLevel::warning);
    return {};
  }
  return text(pools, *bitmap, languages);
}

nlohmann::json analyze(TesseractPools& pools, const std::string& imageDataURL) {
  auto bitmap = image(imageDataURL);
  // An undecodable image gets the red "unreadable" answer without running recognition.
  if (!bitmap) return unreadable();
  // The text is recognised with the default languages, then split into waybill fields.
  auto fields = WaybillText::analyse(text(pools, *bitmap));
  logLine(tags::kOcr, "单号=" + fields.trackingNo + " 快递=" + fields.courier + " 状态=" + fields.status);
  return result(fields);
}

}  // namespace quorvel::OcrEngine
