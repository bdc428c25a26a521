/*
 * Shows a small undecorated panel with a spinner and one ellipsized line of text. The panel is
 * centred over the active window, or failing that over the first screen's work area, and kept
 * above other windows. Its surface takes no focus and no input, so the user's window stays key.
 * The constructor builds the widgets and hooks realize to strip input before place() realizes and
 * shows the panel. The destructor closes it, so the panel's lifetime is its owner's.
 */
#include "ui/preview/PreviewHUD.h"

#include "platform/WindowPlacement.h"
#include "ui/windows/WindowFrame.h"
#include "ui/preview/PreviewStyle.h"
#include "ui/windows/LockCurtain.h"

namespace quorvel {
namespace {
constexpr int kWidth = 250;
constexpr int kHeight = 48;

// The first visible, active toplevel, or nullptr when none is, in which case the panel centres on
// a screen instead.
Gtk::Window* activeWindow() {
  for (auto* w : Gtk::Window::list_toplevels())
    if (w->is_active() && w->get_visible()) return w;
  return nullptr;
}

// No focus on map, no input, a notification-type window: the key window stays key.
void makeNonActivating(Gtk::Window& w) {
  auto surface = w.get_surface();
  if (!surface) return;
  // An empty input region lets every click pass through the panel to the windows below.
  cairo_region_t* empty = cairo_region_create();
  gdk_surface_set_input_region(surface->gobj(), empty);
  cairo_region_destroy(empty);
  makeNotificationWindow(surface->gobj());
}
}  // namespace

PreviewHUD::PreviewHUD(const std::string& text) : body_(Gtk::Orientation::HORIZONTAL, 10) {
  installPreviewStyle();
  panel_.set_decorated(false);
  panel_.set_resizable(false);
  panel_.set_focusable(false);
  panel_.set_can_focus(false);
  panel_.add_css_class("law-hud");
  panel_.set_title("正在准备");
  body_.add_css_class("law-hud-body");
  body_.set_valign(Gtk::Align::CENTER);
  body_.set_size_request(kWidth, kHeight);
  spinner_.start();
  label_.set_text(text);
  label_.add_css_class("law-hud-text");
  label_.set_single_line_mode(true);
  label_.set_ellipsize(Pango::EllipsizeMode::END);
  label_.set_max_width_chars(26);
  label_.set_xalign(0);
  label_.set_hexpand(true);
  body_.append(spinner_);
  body_.append(label_);
  panel_.set_child(body_);
  // Connected before place() realizes the panel, so the input region is already empty when it
  // first shows.
  panel_.signal_realize().connect([this] { makeNonActivating(panel_); });
  place();
}

PreviewHUD::~PreviewHUD() { close(); }

void PreviewHUD::place() {
  // Looked up before the panel is made visible, so the panel itself cannot be returned here.
  Gtk::Window* over = activeWindow();
  // Realized first so the surface exists for placementFor and for the realize handler.
  gtk_widget_realize(GTK_WIDGET(panel_.gobj()));
  placement_ = placementFor(panel_);
  if (placement_ && placement_->canPosition()) {
    Rect target{0, 0, double(kWidth), double(kHeight)};
    Rect centre;
    std::unique_ptr<WindowPlacement> overPlacement = over ? placementFor(*over) : nullptr;
    if (overPlacement) {
      centre = overPlacement->frame();
    } else if (auto screens = placement_->screenVisibleFrames(); !screens.empty()) {
      centre = screens.front();
    }
    // Centres the 250×48 frame. Over a window at {100, 200, 800, 600}: x = 100 + (800 − 250) / 2 =
    // 375 and y = 200 + (600 − 48) / 2 = 476.
    target.x = centre.x + (centre.width - target.width) / 2;
    target.y = centre.y + (centre.height - target.height) / 2;
    placement_->setFrame(target);
    placement_->setKeepAbove(true);
  }
  panel_.set_visible(true);
}

void PreviewHUD::close() {
  // The placement is dropped before the window is hidden.
  placement_.reset();
  hideWindow(panel_);
}

}  // namespace quorvel
