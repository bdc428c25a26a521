/*
 * Shows one local file at a time in a single reusable window. kindOf sniffs the type from the name
 * and the first 4096 bytes. preview either hands other types to the desktop, or builds the window
 * on first use and calls showFile, which fills one of three stack pages: image, PDF drawing area
 * or text view. PDF state is doc_ plus page_: showPage clamps the index, updatePager refreshes the
 * header pager, and drawPage renders the page each time the area is drawn. Closing only hides the
 * window, so later previews reuse it. reset drops the document, frame keeper, window and current
 * file in that order.
 */
#include "ui/preview/QuickLookPreviewer.h"

#include "platform/WindowFrameRules.h"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/ByteCount.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "platform/Desktop.h"
#include "platform/UserDefaults.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/components/LawSheetHeader.h"
#include "ui/components/OpenFailureNote.h"
#include "ui/preview/PreviewStyle.h"
#include "ui/components/WidgetHelpers.h"
#include "ui/windows/LockCurtain.h"
#include "ui/windows/WindowFrame.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
// A text preview shows the start of a file; large logs stay responsive.
constexpr std::size_t kMaxTextBytes = 2 * 1024 * 1024;

// g_filename_to_uri needs an absolute path; on failure this yields an empty string.
std::string fileURI(const fs::path& p) {
  GCharPtr uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
  return uri ? uri.get() : std::string();
}
}  // namespace

// reset frees the FrameKeeper before the window it watches.
QuickLookPreviewer::~QuickLookPreviewer() { reset(); }

QuickLookPreviewer::Kind QuickLookPreviewer::kindOf(const fs::path& file) {
  std::string name = file.filename().string();
  std::string head;
  {
    // A missing or unreadable file leaves head empty, so the guess rests on the file name alone.
    std::ifstream in(file, std::ios::binary);
    head.resize(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  gboolean uncertain = FALSE;
  GCharPtr type(g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(head.data()), head.size(),
                                     &uncertain));
  // A null guess becomes "", which matches none of the tests below and ends as Kind::other.
  std::string t = type ? type.get() : "";
  GCharPtr mime(g_content_type_get_mime_type(t.c_str()));
  // When no MIME type maps from the content type, the content type string itself is compared.
  std::string m = mime ? mime.get() : t;
  if (m == "application/pdf") return Kind::pdf;
  // An image counts only if some gdk-pixbuf loader lists that exact MIME type. Otherwise it falls
  // through to the text test.
  if (m.rfind("image/", 0) == 0) {
    GSList* formats = gdk_pixbuf_get_formats();
    bool known = false;
    // Stops scanning formats as soon as one matches.
    for (GSList* l = formats; l && !known; l = l->next) {
      char** types = gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat*>(l->data));
      for (char** t2 = types; t2 && *t2; ++t2)
        if (m == *t2) known = true;
      g_strfreev(types);
    }
    g_slist_free(formats);
    if (known) return Kind::image;
  }
  // g_content_type_is_a also accepts subtypes of text/plain.
  if (g_content_type_is_a(t.c_str(), "text/plain")) return Kind::text;
  return Kind::other;
}

std::string QuickLookPreviewer::textAsUtf8(const std::string& bytes) {
  // Valid UTF-8 is returned unchanged.
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  gsize written = 0;
  // Bytes that don't convert from GB18030 become "?". If the conversion fails outright,
  // g_utf8_make_valid replaces invalid sequences instead.
  GCharPtr out(g_convert_with_fallback(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "GB18030", "?",
                                       nullptr, &written, nullptr));
  // The converted text's length is `written`, not the input size.
  if (out) return std::string(out.get(), written);
  GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid.get();
}

void QuickLookPreviewer::build() {
  installPreviewStyle();
  window_ = std::make_unique<Gtk::Window>();
  window_->set_title("快速预览");
  window_->set_default_size(860, 1000);
  // Closing only hides the window, so the widgets and pager state survive for the next preview.
  window_->set_hide_on_close(true);
  // Frames are kept only when defaults were given; restorableToolFrame decides whether a stored
  // frame fits the current screens.
  if (defaults_)
    frame_ = std::make_unique<FrameKeeper>(*defaults_, *window_, kFrameKey,
                                           [](const std::optional<std::string>& stored, const std::vector<Rect>& screens) {
                                             return restorableToolFrame(stored, screens);
                                           });
  // Attaching to the application ties the window to it like the app's other windows.
  if (auto app = Gtk::Application::get_default()) {
    if (auto gapp = std::dynamic_pointer_cast<Gtk::Application>(app)) window_->set_application(gapp);
  }

  header_ = Gtk::make_managed<LawSheetHeader>("快速预览", "快速预览", "doc.text.magnifyingglass", LawIconKind::search);
  pager_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  prev_ = makeLawSecondaryButton("‹ 上一页", true);
  next_ = makeLawSecondaryButton("下一页 ›", true);
  pageLabel_ = Gtk::make_managed<Gtk::Label>();
  pageLabel_->add_css_class("law-preview-pager");
  pager_->append(*prev_);
  pager_->append(*pageLabel_);
  pager_->append(*next_);
  // showPage clamps the index, so these clicks never leave the page range.
  prev_->signal_clicked().connect([this] { showPage(page_ - 1); });
  next_->signal_clicked().connect([this] { showPage(page_ + 1); });
  auto* openButton = makeLawPrimaryButton("用默认程序打开", true);
  openButton->signal_clicked().connect([this] {
    // Does nothing until a file was previewed. If the open fails, the note above the stage shows
    // why.
    if (current_) openFailure_->open(desktop_, fileURI(*current_));
  });
  lawHandCursor(*prev_);
  lawHandCursor(*next_);
  lawHandCursor(*openButton);
  header_->addTrailing(*pager_);
  header_->addTrailing(*openButton);
  auto* closeButton = makeLawSecondaryButton("关闭", true);
  // Hidden, not destroyed, matching set_hide_on_close.
  closeButton->signal_clicked().connect([this] { hideWindow(*window_); });
  lawHandCursor(*closeButton);
  header_->addTrailing(*closeButton);
  // The title bar is ours: a press on it and a drag move the window.
  auto* handle = Gtk::make_managed<Gtk::WindowHandle>();
  handle->set_child(*header_);
  window_->set_titlebar(*handle);
  // Runs on every map, so each reshow is placed again, unless a stored frame is restorable.
  window_->signal_map().connect([this] { place(); });

  stack_ = Gtk::make_managed<Gtk::Stack>();
  stack_->add_css_class("law-preview-stage");
  stack_->set_vexpand(true);
  openFailure_ = Gtk::make_managed<OpenFailureNote>();
  openFailure_->set_margin(8);

  picture_ = Gtk::make_managed<Gtk::Picture>();
  picture_->set_can_shrink(true);
  picture_->set_content_fit(Gtk::ContentFit::CONTAIN);
  picture_->set_margin(18);
  // The page names "image", "pdf" and "text" are the ones showFile switches to.
  stack_->add(*picture_, "image");
  nameStackPage(*stack_, *picture_, "图片预览");

  pageArea_ = Gtk::make_managed<Gtk::DrawingArea>();
  pageArea_->set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { drawPage(cr, w, h); });
  stack_->add(*pageArea_, "pdf");
  nameStackPage(*stack_, *pageArea_, "PDF 页面预览");

  textView_ = Gtk::make_managed<Gtk::TextView>();
  textView_->set_editable(false);
  textView_->set_cursor_visible(false);
  textView_->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  textView_->add_css_class("law-preview-text");
  setAccessibleLabel(*textView_, "文件内容");
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_child(*textView_);
  stack_->add(*scroller, "text");
  nameStackPage(*stack_, *scroller, "文本预览");

  // Arrow keys and Page Up/Down turn PDF pages; Escape closes.
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType) {
        if (key == GDK_KEY_Escape) {
          hideWindow(*window_);
          return true;
        }
        // Outside PDFs arrows are not consumed, so the text view can still scroll with them.
        if (kind_ != Kind::pdf) return false;
        if (key == GDK_KEY_Right || key == GDK_KEY_Page_Down || key == GDK_KEY_Down) showPage(page_ + 1);
        else if (key == GDK_KEY_Left || key == GDK_KEY_Page_Up || key == GDK_KEY_Up) showPage(page_ - 1);
        else return false;
        return true;
      },
      false);
  window_->add_controller(keys);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  // The failure note sits above the stage, across the full width.
  column->append(*openFailure_);
  column->append(*stack_);
  window_->set_child(*column);
}

// Over the window the preview was asked from, else centred on the screen, and wholly
// on the work area; a frame the user left comes back instead.
void QuickLookPreviewer::place() {
  auto placement = placementFor(*window_);
  if (!placement || !placement->canPosition()) return;
  // A stored frame that fits the screens is left to the FrameKeeper.
  if (frame_ && defaults_ && restorableToolFrame(defaults_->string(kFrameKey), placement->screenVisibleFrames()))
    return;
  int width = 0, height = 0;
  // The default size is 860×1000. The larger of that and the current size is kept, so a window the
  // user enlarged does not shrink.
  window_->get_default_size(width, height);
  std::optional<Rect> over;
  // The owner is the window set transient in preview(); without one, placedOver gets no frame to
  // sit over.
  if (Gtk::Window* owner = window_->get_transient_for())
    if (auto p = placementFor(*owner)) over = outerFrame(*p);
  placement->setFrame(placedOver(over, std::max(width, window_->get_width()), std::max(height, window_->get_height()),
                                 placement->screenVisibleFrames(), placement->decoration()));
}

// The document goes first, and the FrameKeeper goes before the window it watches.
void QuickLookPreviewer::reset() {
  doc_.reset();
  frame_.reset();
  window_.reset();
  current_.reset();
}

int QuickLookPreviewer::pageCount() const { return doc_ ? doc_->pageCount() : 0; }

void QuickLookPreviewer::showPage(int index) {
  if (!doc_) return;
  // With 5 pages, index 7 becomes 4 and −1 becomes 0. With no pages, max(0, −1) = 0 keeps page_ at
  // 0.
  page_ = std::clamp(index, 0, std::max(0, pageCount() - 1));
  updatePager();
  pageArea_->queue_draw();
}

void QuickLookPreviewer::updatePager() {
  // The pager is hidden for images, text, and PDFs that failed to open or have no pages.
  bool pdf = kind_ == Kind::pdf && pageCount() > 0;
  pager_->set_visible(pdf);
  if (!pdf) return;
  pageLabel_->set_text("第 " + std::to_string(page_ + 1) + " / " + std::to_string(pageCount()) + " 页");
  prev_->set_sensitive(page_ > 0);
  next_->set_sensitive(page_ + 1 < pageCount());
}

void QuickLookPreviewer::drawPage(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  if (!doc_) return;
  auto size = doc_->pageSize(page_);
  if (!size) return;
  double pw = size->width, ph = size->height;
  const double margin = 22;
  // Fits the page inside the area less 22 px on each side. In an 860×900 area, a 612×792 page
  // gives min(816/612, 856/792) ≈ 1.081, and x = (860 − 661.5) / 2 ≈ 99.
  double scale = std::min((width - 2 * margin) / pw, (height - 2 * margin) / ph);
  // An area no bigger than the margins draws nothing.
  if (scale <= 0) return;
  double x = (width - pw * scale) / 2, y = (height - ph * scale) / 2;
  // A soft shadow, then the white sheet (poppler paints no background).
  for (int i = 4; i >= 1; --i) {
    cr->set_source_rgba(0, 0, 0, 0.035 * (5 - i));
    cr->rectangle(x - i + 1, y - i + 3, pw * scale + 2 * i - 2, ph * scale + 2 * i - 2);
    cr->fill();
  }
  // save/restore keeps the translate and scale from leaking into later drawing on the same
  // context.
  cr->save();
  cr->translate(x, y);
  cr->scale(scale, scale);
  cr->set_source_rgb(1, 1, 1);
  cr->rectangle(0, 0, pw, ph);
  cr->fill();
  // The context is in page units here, so poppler draws at page size and Cairo scales it.
  doc_->draw(page_, cr->cobj());
  cr->restore();
}

void QuickLookPreviewer::showFile(const fs::path& file, Kind kind) {
  // The previous PDF is dropped even when the new file is not a PDF, so pageCount() falls to 0.
  doc_.reset();
  kind_ = kind;
  page_ = 0;
  std::error_code ec;
  // If the size can't be read, it is left out of the subtitle.
  auto size = fs::file_size(file, ec);
  std::string kindText = kind == Kind::pdf ? "PDF 文稿" : kind == Kind::image ? "图片" : "纯文本";
  if (kind == Kind::pdf) {
    doc_ = PdfDocument::open(file);
    // A PDF that fails to open still shows the pdf page, which stays blank because drawPage
    // returns early without doc_.
    if (!doc_) logLine(tags::kPreview, "PDF 无法打开：" + file.filename().string(), LogLevel::warning);
    stack_->set_visible_child("pdf");
    if (doc_) kindText += " · " + std::to_string(pageCount()) + " 页";
    pageArea_->queue_draw();
  } else if (kind == Kind::image) {
    picture_->set_filename(file.string());
    stack_->set_visible_child("image");
  } else {
    std::ifstream in(file, std::ios::binary);
    // At most 2 MiB are read, then trimmed to what was actually read, so small files carry no
    // padding.
    std::string bytes(kMaxTextBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    textView_->get_buffer()->set_text(textAsUtf8(bytes));
    stack_->set_visible_child("text");
  }
  header_->titleLabel().set_text(file.filename().string());
  header_->subtitleLabel().set_text("快速预览 · " + kindText + (ec ? "" : " · " + byteCountText(static_cast<long long>(size))));
  window_->set_title("快速预览 — " + file.filename().string());
  // Called after kind_ and doc_ are set, since it reads both.
  updatePager();
}

void QuickLookPreviewer::preview(const fs::path& file) {
  // Set even for types handed to the desktop, so current() names the last file asked for.
  current_ = file;
  Kind kind = kindOf(file);
  // Other types never build the window.
  if (kind == Kind::other) {
    logLine(tags::kPreview, "快速预览不支持此类型，交给默认程序（只打开文档）：" + file.filename().string());
    desktop_.openURI(fileURI(file));
    return;
  }
  if (!window_) build();
  // The window the user is in owns the preview, which opens over it.
  if (!window_->get_visible())
    for (auto* w : Gtk::Window::list_toplevels())
      if (w != window_.get() && w->is_active() && w->get_visible()) {
        window_->set_transient_for(*w);
        break;
      }
  // Clears any earlier failure to open a file.
  openFailure_->report(std::nullopt);
  showFile(file, kind);
  // present() maps a hidden window, and the map handler then places it.
  window_->present();
}

}  // namespace quorvel
