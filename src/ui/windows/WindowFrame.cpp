/*
 * Gives each toolkit window a placement, lets undecorated windows be moved and resized by
 * dragging, and keeps shown windows on the work area. Placements come from the X11 platform layer
 * where it answers, else from a size-only placement that cannot position. For dragging, a
 * capture-phase click gesture for the border, a drag gesture for the background and a motion
 * controller for the cursor share one DragFrame, and each hands the pointer to the window manager.
 * A process-wide hook on every widget's map attaches a WorkAreaFit to each shown window as object
 * data. The fit is polled every 50 ms until the frame is right, or for about three seconds at
 * most.
 */
#include "ui/windows/WindowFrame.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>

#include <optional>

#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "platform/OffscreenWindow.h"
#include "platform/WindowFrameRules.h"
#include "ui/windows/FrameKeeper.h"

#include <gtk/gtk.h>

namespace quorvel {
namespace {

// Without X11 a client neither reads nor sets its position: sizes only.
class SizeOnlyPlacement : public WindowPlacement {
 public:
  // Changes to the default-size properties are the only frame changes this placement can see, so
  // they are reported as frame changes.
  explicit SizeOnlyPlacement(Gtk::Window& window) : window_(window) {
    widthChanged_ = window.property_default_width().signal_changed().connect([this] { frameChanged_.emit(); });
    heightChanged_ = window.property_default_height().signal_changed().connect([this] { frameChanged_.emit(); });
  }
  Rect frame() const override {
    int w = window_.get_width(), h = window_.get_height();
    // Before the window has an allocation its width and height read 0, so the requested default
    // size is reported instead. The origin is always 0,0.
    if (w <= 0 || h <= 0) window_.get_default_size(w, h);
    return Rect{0, 0, double(w), double(h)};
  }
  void setFrame(const Rect& f) override { window_.set_default_size(int(f.width), int(f.height)); }
  // A Wayland compositor decides the stacking itself.
  void setKeepAbove(bool) override {}
  bool keptAbove() const override { return false; }
  std::vector<Rect> screenVisibleFrames() const override {
    std::vector<Rect> out;
    // Each monitor's whole geometry is returned. g_list_model_get_item hands back a new reference,
    // which is released after the read.
    GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(window_.gobj())));
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
      auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
      GdkRectangle g;
      gdk_monitor_get_geometry(monitor, &g);
      out.push_back(Rect{double(g.x), double(g.y), double(g.width), double(g.height)});
      g_object_unref(monitor);
    }
    return out;
  }
  // Returning false here makes WorkAreaFit stop at its first check for this window.
  bool canPosition() const override { return false; }

 private:
  Gtk::Window& window_;
  ScopedConnection widthChanged_;
  ScopedConnection heightChanged_;
};

constexpr double kResizeBorder = 6;   // pixels of the border that resize
constexpr double kResizeCorner = 18;  // pixels along each side that count as the corner

// southEast and none both fall through to the last return. none never comes here from the press
// handler, because that handler denies such a press first.
GdkSurfaceEdge surfaceEdge(FrameEdge edge) {
  switch (edge) {
    case FrameEdge::north: return GDK_SURFACE_EDGE_NORTH;
    case FrameEdge::south: return GDK_SURFACE_EDGE_SOUTH;
    case FrameEdge::east: return GDK_SURFACE_EDGE_EAST;
    case FrameEdge::west: return GDK_SURFACE_EDGE_WEST;
    case FrameEdge::northWest: return GDK_SURFACE_EDGE_NORTH_WEST;
    case FrameEdge::northEast: return GDK_SURFACE_EDGE_NORTH_EAST;
    case FrameEdge::southWest: return GDK_SURFACE_EDGE_SOUTH_WEST;
    case FrameEdge::southEast:
    case FrameEdge::none: break;
  }
  return GDK_SURFACE_EDGE_SOUTH_EAST;
}

const char* resizeCursor(FrameEdge edge) {
  switch (edge) {
    case FrameEdge::north: return "n-resize";
    case FrameEdge::south: return "s-resize";
    case FrameEdge::east: return "e-resize";
    case FrameEdge::west: return "w-resize";
    case FrameEdge::northWest: return "nw-resize";
    case FrameEdge::northEast: return "ne-resize";
    case FrameEdge::southWest: return "sw-resize";
    case FrameEdge::southEast: return "se-resize";
    case FrameEdge::none: break;
  }
  return nullptr;
}

// Buttons, fields, sliders and the like keep a press that starts on them.
bool isControl(GtkWidget* widget, GtkWidget* window) {
  // Walks from the picked widget up to the window, so a press on a button's label still counts as
  // a press on the button.
  for (; widget && widget != window; widget = gtk_widget_get_parent(widget))
    if (GTK_IS_BUTTON(widget) || GTK_IS_CHECK_BUTTON(widget) || GTK_IS_SWITCH(widget) || GTK_IS_EDITABLE(widget) ||
        GTK_IS_RANGE(widget) || GTK_IS_SCROLLBAR(widget) || GTK_IS_TEXT_VIEW(widget) || GTK_IS_DROP_DOWN(widget))
      return true;
  return false;
}

// One instance is shared by the closures of all three controllers. The gesture pointers are raw
// because the window owns the gestures.
struct DragFrame {
  Gtk::Window& window;
  std::function<bool()> movable;
  FrameEdge shownEdge = FrameEdge::none;
  Gtk::GestureClick* resize = nullptr;  // both owned by the window
  Gtk::GestureDrag* move = nullptr;

  // The window manager holds the pointer from here: the release never reaches us, so
  // both gestures start afresh.
  void handedOver() {
    resize->reset();
    move->reset();
  }

  FrameEdge edgeAt(double x, double y) const {
    // While the window is not movable no edge is ever reported, so neither a resize nor a cursor
    // change can start.
    if (!movable()) return FrameEdge::none;
    return frameEdgeAt(x, y, window.get_width(), window.get_height(), kResizeBorder, kResizeCorner);
  }
  // A press on the window itself, not in a popover that lies over it.
  bool onWindow(Gtk::EventController& controller) const {
    auto event = controller.get_current_event();
    // A popover has its own surface, so comparing surfaces tells a press on the popover from a
    // press on the window.
    return event && event->get_surface() == window.get_surface();
  }
  GdkToplevel* toplevel() const {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    return surface && GDK_IS_TOPLEVEL(surface) ? GDK_TOPLEVEL(surface) : nullptr;
  }
  // Window coordinates to the surface's, which also hold a shadow the toolkit draws.
  std::pair<double, double> onSurface(double x, double y) const {
    double dx = 0, dy = 0;
    // For example, with a 12-pixel shadow on the left and top, a press at (3, 3) in the window is
    // at (15, 15) on the surface, which is what the window manager is given.
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &dx, &dy);
    return {x + dx, y + dy};
  }
  void showCursorFor(FrameEdge edge) {
    // Remembering the shown edge avoids setting the cursor again on every motion inside the same
    // zone.
    if (edge == shownEdge) return;
    shownEdge = edge;
    if (const char* name = resizeCursor(edge)) window.set_cursor(name);
    else window.set_cursor(Glib::RefPtr<Gdk::Cursor>());
  }
};

}  // namespace

void allowMoveAndResizeByDragging(Gtk::Window& window, std::function<bool()> movable) {
  auto frame = std::make_shared<DragFrame>(DragFrame{window, std::move(movable)});
  auto resize = Gtk::GestureClick::create();
  auto move = Gtk::GestureDrag::create();
  frame->resize = resize.get();
  frame->move = move.get();

  // The border, before the control under it sees the press.
  resize->set_button(GDK_BUTTON_PRIMARY);
  // In the capture phase the border sees the press before the widget under it. Denying a press
  // that is off the border leaves it to that widget.
  resize->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  resize->signal_pressed().connect([frame, gesture = resize.get()](int, double x, double y) {
    FrameEdge edge = frame->onWindow(*gesture) ? frame->edgeAt(x, y) : FrameEdge::none;
    GdkToplevel* toplevel = frame->toplevel();
    if (edge == FrameEdge::none || !toplevel) {
      gesture->set_state(Gtk::EventSequenceState::DENIED);
      return;
    }
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    auto [sx, sy] = frame->onSurface(x, y);
    gdk_toplevel_begin_resize(toplevel, surfaceEdge(edge), gesture->get_device() ? gesture->get_device()->gobj() : nullptr,
                              GDK_BUTTON_PRIMARY, sx, sy, gesture->get_current_event_time());
    frame->handedOver();
  });
  window.add_controller(resize);

  // The background: a drag past the threshold hands the window to the window manager.
  move->set_button(GDK_BUTTON_PRIMARY);
  // A drag that starts while the window is not movable, on another surface, or on a control is
  // dropped at its start, so the control keeps both the press and the release.
  move->signal_drag_begin().connect([frame, gesture = move.get()](double x, double y) {
    GtkWidget* top = GTK_WIDGET(frame->window.gobj());
    // Let go at once: a denied drag stays stuck when the control takes the release.
    if (!frame->movable() || !frame->onWindow(*gesture) || isControl(gtk_widget_pick(top, x, y, GTK_PICK_DEFAULT), top))
      gesture->reset();
  });
  move->signal_drag_update().connect([frame, gesture = move.get()](double dx, double dy) {
    GtkWidget* top = GTK_WIDGET(frame->window.gobj());
    // The drag becomes a move only once it passes the toolkit's drag threshold from the start
    // point. Smaller movements leave the gesture unclaimed.
    if (!gtk_drag_check_threshold(top, 0, 0, int(dx), int(dy))) return;
    GdkToplevel* toplevel = frame->toplevel();
    if (!toplevel || !frame->movable()) return;
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    double x = 0, y = 0;
    // The move begins at the press point, not the current one, so the window keeps its offset
    // under the pointer.
    gesture->get_start_point(x, y);
    auto [sx, sy] = frame->onSurface(x, y);
    gdk_toplevel_begin_move(toplevel, gesture->get_device() ? gesture->get_device()->gobj() : nullptr,
                            GDK_BUTTON_PRIMARY, sx, sy, gesture->get_current_event_time());
    frame->handedOver();
  });
  window.add_controller(move);

  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([frame](double x, double y) { frame->showCursorFor(frame->edgeAt(x, y)); });
  motion->signal_motion().connect([frame](double x, double y) { frame->showCursorFor(frame->edgeAt(x, y)); });
  motion->signal_leave().connect([frame] { frame->showCursorFor(FrameEdge::none); });
  window.add_controller(motion);
}

namespace {

constexpr const char* kOwnerKey = "quorvel-placed-over-owner";

}  // namespace

Rect outerFrame(const WindowPlacement& placement) {
  // Only the width and height grow; the origin stays. For example, an 800×600 frame with insets
  // left 1, right 1, top 30 and bottom 1 gives 802×631.
  Rect f = placement.frame();
  const Insets d = placement.decoration();
  f.width += d.left + d.right;
  f.height += d.top + d.bottom;
  return f;
}

namespace {
constexpr const char* kFittingKey = "quorvel-fitting-to-work-area";

// One shown window on its way onto the work area: checked every step until the window
// manager has placed it, then given the frame the rule asks for until it holds.
struct WorkAreaFit {
  GtkWindow* window;  // the fit is the window's own data: gone with it
  std::unique_ptr<WindowPlacement> placement;
  SourceId timer;
  int step = 0;
  std::optional<Rect> target;
  static constexpr unsigned kStepMs = 50;
  // 60 steps of 50 ms bound each fit at about three seconds. Once the target is set, it is
  // requested again every fifth step, that is every 250 ms, until the frame matches.
  static constexpr int kSteps = 60, kStepsPerRequest = 5;

  bool tick() {
    GtkWidget* widget = GTK_WIDGET(window);
    // Step 61 ends the fit. So does a window that was hidden, maximised or made full-screen in the
    // meantime.
    if (++step > kSteps || !gtk_widget_get_mapped(widget) || gtk_window_is_maximized(window) ||
        gtk_window_is_fullscreen(window))
      return false;
    Gtk::Window& w = *Glib::wrap(window);
    if (!placement) placement = placementFor(w);
    if (!placement || !placement->canPosition()) return false;
    // Until the window manager has put the window on screen and its decoration is known, the fit
    // only waits.
    if (!placement->onScreen() || !placement->decorationKnown()) return true;
    const Rect frame = placement->frame();
    const auto screens = placement->screenVisibleFrames();
    const Insets decoration = placement->decoration();
    if (!target) {
      // A window given an owner by placeOverOwner is always moved over that owner, even when it
      // already fits. Other windows are moved only when they run off the work area.
      auto* owner = static_cast<std::function<Gtk::Window*()>*>(g_object_get_data(G_OBJECT(window), kOwnerKey));
      if (owner) {
        std::optional<Rect> over;
        Gtk::Window* o = *owner ? (*owner)() : nullptr;
        // An empty function, no window, the window itself or an unmapped owner leaves `over`
        // empty, and placedOver then places the window without an owner.
        if (o && o->gobj() != window && o->get_mapped())
          if (auto p = placementFor(*o)) over = outerFrame(*p);
        target = placedOver(over, frame.width, frame.height, screens, decoration);
      } else if (withinWorkArea(frame, screens, decoration)) {
        return false;
      } else {
        target = fitOnScreens(frame, screens, decoration);
        logLine(tags::kWindow, "窗口「" + std::string(gtk_window_get_title(window) ? gtk_window_get_title(window) : "") +
                                   "」超出屏幕可用区域，移入：" + rectText(*target));
      }
      placement->setFrame(*target);
      return true;
    }
    if (sameFrame(frame, *target)) return false;
    if (step % kStepsPerRequest == 0) placement->setFrame(*target);
    return true;
  }
};

// Clearing the data deletes the fit, and its placement with it, through the destroy notify.
void stopFitting(GtkWidget* widget, gpointer) { g_object_set_data(G_OBJECT(widget), kFittingKey, nullptr); }

gboolean onWindowMapped(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  // Returning TRUE keeps the emission hook installed. Widgets that are not windows, and windows
  // marked as off-screen renders, are passed by untouched.
  if (!GTK_IS_WINDOW(object) || g_object_get_data(object, OffscreenWindow::kObjectDataKey)) return TRUE;
  auto* fit = new WorkAreaFit{GTK_WINDOW(object)};
  // Replacing the data ends a fit still under way (the window shown again).
  g_object_set_data_full(object, kFittingKey, fit, [](gpointer p) { delete static_cast<WorkAreaFit*>(p); });
  // The unrealize handler is connected only on a window's first map, which is recorded under its
  // own key, so showing the window again does not add more handlers.
  if (!g_object_get_data(object, "quorvel-fit-unrealize")) {
    g_object_set_data(object, "quorvel-fit-unrealize", GINT_TO_POINTER(1));
    // The placement goes before the window's X window does.
    g_signal_connect(object, "unrealize", G_CALLBACK(stopFitting), nullptr);
  }
  fit->timer = SourceId(g_timeout_add(
      WorkAreaFit::kStepMs,
      [](gpointer p) -> gboolean {
        auto* f = static_cast<WorkAreaFit*>(p);
        if (f->tick()) return G_SOURCE_CONTINUE;
        // The handle is told to forget the source before the data is cleared, because clearing
        // deletes the fit that holds the handle while G_SOURCE_REMOVE ends the source itself.
        f->timer.forget();
        g_object_set_data(G_OBJECT(f->window), kFittingKey, nullptr);
        return G_SOURCE_REMOVE;
      },
      fit));
  return TRUE;
}

}  // namespace

void keepWindowsOnTheWorkArea() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The class reference makes sure the widget's map signal is registered before g_signal_lookup,
  // and it is never dropped. Detail 0 makes the hook fire for every widget's map.
  g_type_class_ref(GTK_TYPE_WINDOW);  // kept for the process, as the hook is
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onWindowMapped, nullptr, nullptr);
}

void placeOverOwner(Gtk::Window& window, std::function<Gtk::Window*()> owner) {
  // The function is moved onto the heap and deleted when the data is replaced or the window is
  // finalised. It is read only when a fit sets its first target.
  g_object_set_data_full(G_OBJECT(window.gobj()), kOwnerKey, new std::function<Gtk::Window*()>(std::move(owner)),
                         [](gpointer p) { delete static_cast<std::function<Gtk::Window*()>*>(p); });
}

std::unique_ptr<WindowPlacement> placementFor(Gtk::Window& window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
  if (!surface) return nullptr;
  if (auto x11 = x11PlacementFor(surface)) return x11;
  // Said once per display, which remembers it.
  GObject* display = G_OBJECT(gdk_surface_get_display(surface));
  // The flag is kept on the display object, so each other display logs once on its own.
  if (!g_object_get_data(display, "quorvel-size-only-logged")) {
    g_object_set_data(display, "quorvel-size-only-logged", GINT_TO_POINTER(1));
    logLine(tags::kWindow, "当前显示后端不是 X11，窗口位置无法读写，只记住窗口大小", LogLevel::warning);
  }
  return std::make_unique<SizeOnlyPlacement>(window);
}

}  // namespace quorvel

namespace quorvel {

Gtk::Window* WeakWindow::get() const {
  GtkWindow* window = ref_.get();
  // Glib::wrap returns the window's existing C++ wrapper, or makes one for a window created on the
  // C side.
  return window ? Glib::wrap(window) : nullptr;
}

}  // namespace quorvel
