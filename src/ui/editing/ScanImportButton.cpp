/*
 * Brings a scanned page or the clipboard's content into the quick-archive list through a popover
 * under one button. Each saved file goes to onReceivedFile_ with its Source, while progress and
 * failures go to onStatus_ as text. refreshItems rebuilds both menu items from the scanner's
 * state, scanning_ and the clipboard's formats. It runs at construction, at each scanner state
 * change, when the menu opens, and before and after a scan. A scan runs in scope_ and ends with
 * the button; a clipboard import is spawned on the scanner and saves its file even after the
 * button is gone, with only its report guarded by scope_.
 */
#include "ui/editing/ScanImportButton.h"

#include <gdk/gdk.h>
#include <gtkmm/separator.h>

#include <chrono>
#include <cmath>

#include "base/AppError.h"
#include "base/Cancellation.h"
#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "core/AppConfig.h"
#include "platform/Scanner.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/editing/QuickArchiveStyle.h"
#include "ui/components/WidgetHelpers.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// What the clipboard offers, in the order the import prefers it.
enum class ClipKind { none, pdf, png, image };

// Preference is PDF, then PNG, then anything GDK can deserialize into a texture, so an image
// offered only under another MIME type still counts. The union call takes ownership of its
// argument, hence the extra ref: the clipboard keeps its own `formats`.
ClipKind clipKind(GdkClipboard* clipboard) {
  GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
  if (!formats) return ClipKind::none;
  if (gdk_content_formats_contain_mime_type(formats, "application/pdf")) return ClipKind::pdf;
  if (gdk_content_formats_contain_mime_type(formats, "image/png")) return ClipKind::png;
  GdkContentFormats* deserializable = gdk_content_formats_union_deserialize_gtypes(gdk_content_formats_ref(formats));
  bool image = gdk_content_formats_contain_gtype(deserializable, GDK_TYPE_TEXTURE);
  gdk_content_formats_unref(deserializable);
  return image ? ClipKind::image : ClipKind::none;
}

// Copies exactly n bytes, so binary PDF or PNG data with zero bytes survives; a null GBytes or
// null data gives an empty string, which saveClipboard treats as empty content.
std::string bytesText(GBytes* bytes) {
  if (!bytes) return {};
  gsize n = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  return std::string(data ? data : "", n);
}

// The whole content of one clipboard type.
Task<std::string> readClipboardBytes(GdkClipboard* clipboard, const char* mime) {
  // gdk_clipboard_read_async expects a null-terminated list of MIME types; only the one asked for
  // is offered, so the chosen-type out parameter below is passed as nullptr.
  const char* mimes[] = {mime, nullptr};
  auto open = asyncCall<GInputStream*>(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        gdk_clipboard_read_async(clipboard, mimes, G_PRIORITY_DEFAULT, c, cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        return gdk_clipboard_read_finish(GDK_CLIPBOARD(src), res, nullptr, error);
      });
  auto input = GObjectPtr<GInputStream>::adopt(co_await open);
  auto memory = GObjectPtr<GOutputStream>::adopt(g_memory_output_stream_new_resizable());
  auto splice = asyncCall<gssize>(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        // Both close flags close input and memory stream when the splice ends; the memory stream
        // must be closed before its content is stolen as bytes.
        g_output_stream_splice_async(
            memory.get(), input.get(),
            GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
            G_PRIORITY_DEFAULT, c, cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        return g_output_stream_splice_finish(G_OUTPUT_STREAM(src), res, error);
      });
  co_await splice;
  GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(memory.get()));
  std::string out = bytesText(bytes);
  // bytesText made its own copy, so the stolen GBytes is released here.
  g_bytes_unref(bytes);
  co_return out;
}

// Any other image, as PNG bytes.
Task<std::string> readClipboardImageAsPng(GdkClipboard* clipboard) {
  auto read = asyncCall<GdkTexture*>(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        gdk_clipboard_read_texture_async(clipboard, c, cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        return gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(src), res, error);
      });
  auto texture = GObjectPtr<GdkTexture>::adopt(co_await read);
  // A null texture yields an empty string, which the caller reports as empty clipboard content.
  if (!texture) co_return std::string();
  GBytes* png = gdk_texture_save_to_png_bytes(texture.get());
  std::string out = bytesText(png);
  if (png) g_bytes_unref(png);
  co_return out;
}

Gtk::Label* hintLabel(Gtk::Label& l) {
  l.add_css_class("law-archive-menu-hint");
  l.set_xalign(0);
  l.set_wrap(true);
  l.set_max_width_chars(26);
  return &l;
}

}  // namespace

ScanImportButton::ScanImportButton(Scanner& scanner, WorkerPool& workers,
                                   std::function<void(const fs::path&, Source)> onReceivedFile,
                                   std::function<void(const std::string&)> onStatus)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0),
      scanner_(scanner),
      workers_(workers),
      onReceivedFile_(std::move(onReceivedFile)),
      onStatus_(std::move(onStatus)),
      menu_(Gtk::Orientation::VERTICAL, 2) {
  installQuickArchiveStyle();
  LawSecondaryButtonStyle{true}.apply(button_);
  setLawButtonLabel(button_, "扫描 / 粘贴…", std::nullopt, 11.5);
  setTooltip(button_, "从扫描仪扫描文稿，或导入剪贴板中的扫描件与图片");
  button_.signal_clicked().connect([this] { openMenu(); });
  lawHandCursor(button_, true);
  append(button_);

  auto* title = Gtk::make_managed<Gtk::Label>("导入扫描件");
  title->add_css_class("law-archive-menu-title");
  title->set_xalign(0);
  menu_.append(*title);
  for (auto* item : {&scanItem_, &pasteItem_}) {
    item->add_css_class("law-archive-menu-item");
    item->set_has_frame(false);
    lawHandCursor(*item, true);
  }
  scanItem_.set_label("从扫描仪扫描…");
  pasteItem_.set_label("粘贴剪贴板中的扫描件或图片");
  for (auto* item : {&scanItem_, &pasteItem_})
    if (auto* l = dynamic_cast<Gtk::Label*>(item->get_child())) l->set_xalign(0);
  scanItem_.signal_clicked().connect([this] {
    popover_.popdown();
    // While a scan runs, the same item cancels it; refreshItems has relabelled it for that.
    if (scanning_) scanCancel_.cancel();
    else scanFromScanner();
  });
  pasteItem_.signal_clicked().connect([this] {
    popover_.popdown();
    pasteFromClipboard();
  });
  menu_.append(scanItem_);
  menu_.append(*hintLabel(scanHint_));
  auto* sep = Gtk::make_managed<Gtk::Separator>();
  sep->add_css_class("law-archive-menu-separator");
  menu_.append(*sep);
  menu_.append(pasteItem_);
  menu_.append(*hintLabel(pasteHint_));
  menu_.add_css_class("law-archive-menu");
  popover_.set_child(menu_);
  popover_.set_has_arrow(false);
  popover_.set_position(Gtk::PositionType::BOTTOM);
  // The popover hangs on button_ and must be unparented in the destructor before the button goes.
  popover_.set_parent(button_);

  scannerState_ = scanner_.state.changed().connect([this] { refreshItems(); });
  refreshItems();
}

ScanImportButton::~ScanImportButton() {
  // The scope ends first so no guarded callback reaches this half-destroyed button, then any
  // running scan is cancelled.
  scope_.end();
  scanCancel_.cancel();
  popover_.unparent();
}

void ScanImportButton::openMenu() {
  // detect() starts a fresh look for scanners; refreshItems shows the current state at once, and
  // the state signal updates the menu when detection finishes.
  scanner_.detect();
  refreshItems();
  popover_.popup();
}

void ScanImportButton::refreshItems() {
  using State = Scanner::State;
  const State s = scanner_.state.get();
  // During a scan the item stays sensitive as a cancel button whatever the scanner state says.
  if (scanning_) {
    scanItem_.set_label("取消扫描");
    scanItem_.set_sensitive(true);
    scanHint_.set_text("正在从扫描仪接收文稿…");
  } else {
    scanItem_.set_label("从扫描仪扫描…");
    scanItem_.set_sensitive(s == State::ready);
    switch (s) {
      case State::ready: {
        // The hint names the first device: its description, or its name when the description is
        // empty.
        const auto& d = scanner_.devices().front();
        scanHint_.set_text(d.description.empty() ? d.name : d.description);
        break;
      }
      case State::noTool: scanHint_.set_text("未安装扫描工具（SANE 的 scanimage）"); break;
      case State::noDevice: scanHint_.set_text("未检测到扫描仪"); break;
      default: scanHint_.set_text("正在检测扫描仪…"); break;
    }
  }
  // The clipboard is checked on every refresh, so the paste item reflects what it holds when the
  // menu opens.
  const bool usable = clipKind(get_clipboard()->gobj()) != ClipKind::none;
  pasteItem_.set_sensitive(usable);
  pasteHint_.set_text(usable ? "PDF 优先，其次 PNG 或其他图片" : "剪贴板中没有 PDF 或图片");
}

void ScanImportButton::scanFromScanner() {
  if (scanning_) return;
  scope_.spawn(runScan());
}

void ScanImportButton::pasteFromClipboard() { runPaste(); }

Task<void> ScanImportButton::runScan() {
  // Set and renewed before the refresh, so the menu shows the cancel item and the token is new for
  // this scan.
  scanning_ = true;
  scanCancel_.renew();
  refreshItems();
  if (onStatus_) onStatus_("正在扫描…");
  const std::string stem = std::string(kScannerStem) + ScanFiles::timeStamp(std::chrono::system_clock::now());
  // Guarded by scope_, so progress after the button is gone is dropped; a fraction such as 42.6
  // shows as "43%".
  auto progress = scope_.guard([this](double p) {
    if (onStatus_) onStatus_("正在扫描… " + std::to_string(int(std::lround(p))) + "%");
  });
  fs::path file;
  std::string failure;
  bool cancelled = false;
  try {
    fs::path dir = AppConfig::downloadDir();
    auto scan = scanner_.scan(dir, stem, progress, scanCancel_.get());
    file = co_await scan;
  } catch (const AppError& e) {
    // A cancellation ends with its own status and no failure text.
    cancelled = isCancellation(e);
    failure = e.message;
  }
  scanning_ = false;
  refreshItems();
  if (cancelled) {
    if (onStatus_) onStatus_("已取消扫描");
    co_return;
  }
  // No file and no cancellation means the scan failed with `failure` as its message.
  if (file.empty()) {
    logLine(tags::kScan, "扫描件没有保存：" + failure, LogLevel::warning);
    // rfind at 0 is a prefix test: a message already starting with the failure wording is shown as
    // is, any other gets that wording prepended, so it never reads twice.
    if (onStatus_) onStatus_(failure.rfind("扫描失败", 0) == 0 ? failure : "扫描失败：" + failure);
    co_return;
  }
  logLine(tags::kScan, "已保存扫描件 " + file.string());
  if (onReceivedFile_) onReceivedFile_(file, Source::scanner);
}

namespace {
// Runs without an owner: the file is saved and logged even when the button is gone.
Task<void> saveClipboard(WorkerPool& workers, GObjectPtr<GdkClipboard> clipboard, ClipKind kind,
                         std::function<void(const fs::path&, const std::string&)> done) {
  const std::string stem =
      std::string(ScanImportButton::kClipboardStem) + ScanFiles::timeStamp(std::chrono::system_clock::now());
  // PNG and other images are both saved as PNG bytes, so only PDF keeps another extension.
  const std::string ext = kind == ClipKind::pdf ? ".pdf" : ".png";
  fs::path file;
  std::string failure;
  try {
    std::string bytes;
    if (kind == ClipKind::pdf) {
      auto read = readClipboardBytes(clipboard.get(), "application/pdf");
      bytes = co_await read;
    } else if (kind == ClipKind::png) {
      auto read = readClipboardBytes(clipboard.get(), "image/png");
      bytes = co_await read;
    } else {
      auto read = readClipboardImageAsPng(clipboard.get());
      bytes = co_await read;
    }
    // Empty content is thrown so it takes the same failure path as a read error.
    if (bytes.empty()) throw AppError(errors::kFile, 0, "剪贴板中的内容为空");
    // The bytes move into the worker, and the file is written off the main thread under a name
    // unique in the download folder.
    auto write = onWorker(workers, [stem, ext, bytes = std::move(bytes)] {
      return ScanFiles::writeUnique(AppConfig::downloadDir(), stem, ext, bytes);
    });
    file = co_await write;
  } catch (const AppError& e) {
    failure = e.message;
  }
  if (file.empty()) {
    logLine(tags::kScan, "剪贴板内容没有保存：" + failure, LogLevel::warning);
  } else {
    logLine(tags::kScan, "已保存剪贴板内容 " + file.string());
  }
  // done always runs: with the saved path, or with an empty path and the failure text.
  done(file, failure);
}
}  // namespace

void ScanImportButton::runPaste() {
  // Retained so the clipboard object lives through the awaits even when this widget goes.
  auto clipboard = GObjectPtr<GdkClipboard>::retain(get_clipboard()->gobj());
  const ClipKind kind = clipKind(clipboard.get());
  // Nothing is spawned, so no status appears for an unusable clipboard.
  if (kind == ClipKind::none) return;  // nothing to import, nothing to say
  // Saved and logged even when the window closes meanwhile; only the window hears of it.
  scanner_.spawn(saveClipboard(workers_, std::move(clipboard), kind,
                      scope_.guard([this](const fs::path& file, const std::string& failure) {
                        if (file.empty()) {
                          if (onStatus_) onStatus_("导入剪贴板失败：" + failure);
                        } else if (onReceivedFile_) {
                          onReceivedFile_(file, Source::clipboard);
                        }
                      })));
}

}  // namespace quorvel
