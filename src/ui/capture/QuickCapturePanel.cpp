/*
 * Opens the quick to-do form in a small fixed-size window of its own, kept above other windows on
 * every workspace. show() drops any earlier window and builds a new one around a fresh
 * QuickCaptureView, with Escape wired to the form's dismiss and a save wired to the
 * desktop-calendar refresh and calendar-sync hooks. place() runs on each map, and when defaults
 * are given a FrameKeeper restores where the panel was left. reset() hides the window and releases
 * it together with the view and the frame keeper.
 */
#include "ui/capture/QuickCapturePanel.h"

#include <gtkmm/eventcontrollerkey.h>

#include "base/Log.h"
#include "base/LogTags.h"
#include "core/ShortcutText.h"
#include "platform/UserDefaults.h"
#include "platform/WindowFrameRules.h"
#include "ui/windows/WindowFrame.h"
#include "ui/windows/LockCurtain.h"

namespace quorvel {

void QuickCapturePanel::show(const std::string& prefillText, std::optional<TimePoint> initialDate) {
  // Without a model nothing is built, and an earlier window, if any, stays as it was.
  if (!model_) {
    logLine(tags::kApp, "快捷记待办没有可用的工作区，未打开", LogLevel::warning);
    return;
  }
  // Every call starts from a fresh form; text typed into an earlier panel is dropped.
  reset();

  auto window = std::make_unique<Gtk::Window>();
  // raw stays usable after window_ takes ownership; the close callback and the frame keeper hold
  // it.
  Gtk::Window* raw = window.get();
  window->set_title(linuxShortcutText("快捷记待办 · ⌥⇧N"));
  window->set_resizable(false);
  window->set_default_size(QuickCaptureView::kWidth, QuickCaptureView::kHeight);
  window->set_hide_on_close(true);
  window->add_css_class("law-canvas");

  auto onSaved = [this] {
    if (refreshDesktopCalendarIfShown) refreshDesktopCalendarIfShown();
    if (syncCalendarIfEnabled) syncCalendarIfEnabled();
  };
  // The form lives inside this window, so it never calls back into a replaced one.
  view_ = Gtk::make_managed<QuickCaptureView>(model_, prefillText, initialDate, [raw] { hideWindow(*raw); },
                                              onSaved);
  window->set_child(*view_);

  auto keys = Gtk::EventControllerKey::create();
  // In the capture phase Escape reaches the panel before the focused field, so it dismisses the
  // form from any field.
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Escape) return false;
        if (view_) view_->dismiss();
        return true;
      },
      false);
  window->add_controller(keys);
  window->signal_map().connect([this] { place(); });

  window_ = std::move(window);
  if (defaults_) {
    frame_ = std::make_unique<FrameKeeper>(*defaults_, *raw, kFrameKey,
                                           [](const std::optional<std::string>& stored, const std::vector<Rect>& screens) {
                                             return restorableToolFrame(stored, screens, QuickCaptureView::kWidth,
                                                                        QuickCaptureView::kHeight);
                                           });
  }
  windowCreated_.emit(*raw);
  raw->present();
}

// Above other windows, on every workspace; centred on the main screen unless it goes
// back where it was left.
void QuickCapturePanel::place() {
  if (!window_) return;
  auto placement = placementFor(*window_);
  if (!placement) return;
  placement->setKeepAbove(true);
  placement->setOnAllWorkspaces(true);
  if (!placement->canPosition()) return;
  // A stored frame that still fits a screen is the frame keeper's to restore, so centring is
  // skipped.
  if (frame_ && defaults_ &&
      restorableToolFrame(defaults_->string(kFrameKey), placement->screenVisibleFrames()))
    return;
  auto screens = placement->screenVisibleFrames();
  if (screens.empty()) return;
  const Rect& v = screens.front();
  const double w = QuickCaptureView::kWidth, h = QuickCaptureView::kHeight;
  // Centring clamps at zero: on a 1000-wide screen at x 0, a 400-wide panel goes to x 300, while a
  // panel wider than the screen sits at its left edge.
  placement->setFrame(Rect{v.x + std::max(0.0, (v.width - w) / 2), v.y + std::max(0.0, (v.height - h) / 2), w, h});
}

void QuickCapturePanel::hide() {
  if (window_) hideWindow(*window_);
}

void QuickCapturePanel::toggle() {
  if (isVisible()) hide();
  else show();
}

bool QuickCapturePanel::isVisible() const { return window_ && window_->get_visible(); }

// The view pointer is cleared first, and the frame keeper, which holds a reference to the window,
// is released before the window itself.
void QuickCapturePanel::reset() {
  if (!window_) return;
  hideWindow(*window_);
  view_ = nullptr;
  frame_.reset();
  window_.reset();
}

}  // namespace quorvel
