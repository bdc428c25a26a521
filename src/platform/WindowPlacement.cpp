/*
 * Reads and changes a toolkit window's X11 frame, work area and window-manager states in toolkit
 * units, dividing or multiplying by the surface's scale factor. Every query that may hit a
 * vanished window runs under an ErrorTrap, so such errors are dropped instead of reaching the
 * toolkit's handler. Geometry converts between the X window, which includes the client-side shadow
 * named by _GTK_FRAME_EXTENTS, and the outer frame, which adds the window manager's
 * _NET_FRAME_EXTENTS. States such as above, below, sticky and skip-taskbar are written on the
 * window's own _NET_WM_STATE and also requested from the window manager with a client message.
 * GdkX11Placement feeds the display's X events into handleEvent, which keeps the maximum size
 * enforced and announces frame changes.
 */
#include "platform/WindowPlacement.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <cmath>

#include "base/GLibPtr.h"

namespace quorvel {
namespace {

// Errors of our own requests (a window gone meanwhile) must not reach the toolkit's
// handler, which treats an untrapped X error as fatal. Earlier requests' errors are
// passed on.
class ErrorTrap {
 public:
  // first_ is the serial of the next request, so every error caused by a request made in this
  // scope carries a serial of at least first_.
  explicit ErrorTrap(Display* d) : d_(d), first_(NextRequest(d)) {
    active_ = this;
    previous_ = XSetErrorHandler(&ErrorTrap::handler);
  }
  // XSync makes the server answer every request of this scope while our handler is still
  // installed; otherwise their errors could arrive later and reach the previous handler.
  ~ErrorTrap() {
    XSync(d_, False);
    XSetErrorHandler(previous_);
    active_ = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  // Returning 0 drops the error. Errors from before the trap go to the previous handler when there
  // is one.
  static int handler(Display* d, XErrorEvent* e) {
    if (active_ && e->serial >= active_->first_) return 0;
    return active_ && active_->previous_ ? active_->previous_(d, e) : 0;
  }
  static inline ErrorTrap* active_ = nullptr;
  Display* d_;
  unsigned long first_;
  XErrorHandler previous_ = nullptr;
};

// A 32-bit property of the given type (CARDINAL[], WINDOW); empty when absent.
std::vector<long> cardinals(Display* d, Window w, const char* name, long maxItems, Atom wanted = XA_CARDINAL) {
  std::vector<long> out;
  Atom atom = XInternAtom(d, name, True);
  if (atom == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, atom, 0, maxItems, False, wanted, &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands 32-bit items out as longs.
    if (type == wanted && format == 32) {
      auto* items = reinterpret_cast<long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

struct Extents {
  long left = 0, right = 0, top = 0, bottom = 0;
};
// The four values are left, right, top and bottom. A property of any other length counts as no
// extents and gives zeros.
Extents extents(Display* d, Window w, const char* name) {
  auto v = cardinals(d, w, name, 4);
  if (v.size() != 4) return {};
  return {v[0], v[1], v[2], v[3]};
}

// X coordinates and sizes are 16-bit on the wire. Sizes are kept at 1 or more because a zero width
// or height is an X error.
int clampCoord(double v) { return static_cast<int>(std::clamp(std::lround(v), -32768L, 32767L)); }
unsigned clampSize(double v) { return static_cast<unsigned>(std::clamp(std::lround(v), 1L, 32767L)); }

}  // namespace

// A scale below 1 is raised to 1, so no conversion ever divides by zero.
X11WindowPlacement::X11WindowPlacement(_XDisplay* display, unsigned long xid, int scale)
    : display_(display), xid_(xid), scale_(std::max(scale, 1)) {}

// Example at scale 1: X window at root position 100, 50, size 840 × 640, shadow 20 on each side,
// and window-manager extents with left 0 and top 30. The result is x 120, y 40, width 800, height
// 600: origin at the window manager's frame corner, size the content's. A failed query gives an
// empty Rect.
Rect X11WindowPlacement::frame() const {
  ErrorTrap trap(display_);
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(display_, xid_, &root, &x, &y, &w, &h, &border, &depth)) return {};
  int rx = 0, ry = 0;
  // XGetGeometry gives a position relative to the parent, which is a window manager's frame once
  // the window is reparented, so the origin is translated to root coordinates.
  if (!XTranslateCoordinates(display_, xid_, root, 0, 0, &rx, &ry, &child)) return {};
  // The shadow a client-side decoration draws is part of the X window, a window
  // manager's frame lies outside it.
  Extents shadow = extents(display_, xid_, "_GTK_FRAME_EXTENTS");
  Extents wm = extents(display_, xid_, "_NET_FRAME_EXTENTS");
  const double s = scale_;
  return Rect{double(rx + shadow.left - wm.left) / s, double(ry + shadow.top - wm.top) / s,
              double(long(w) - shadow.left - shadow.right) / s, double(long(h) - shadow.top - shadow.bottom) / s};
}

// Zero on every side when the window manager has not set _NET_FRAME_EXTENTS.
Insets X11WindowPlacement::decoration() const {
  ErrorTrap trap(display_);
  Extents wm = extents(display_, xid_, "_NET_FRAME_EXTENTS");
  const double s = scale_;
  return Insets{wm.left / s, wm.right / s, wm.top / s, wm.bottom / s};
}

namespace {

// XListProperties checks only for the name, without fetching the property's value.
bool hasProperty(Display* d, Window w, const char* name) {
  Atom atom = XInternAtom(d, name, True);
  if (atom == None) return false;
  int n = 0;
  Atom* atoms = XListProperties(d, w, &n);
  bool found = atoms && std::find(atoms, atoms + n, atom) != atoms + n;
  if (atoms) XFree(atoms);
  return found;
}

// An EWMH window manager names a window of its own on the root, which names itself.
bool windowManagerRuns(Display* d) {
  // The root's property names the check window, and that window must carry the same property
  // itself.
  auto check = cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", 1, XA_WINDOW);
  // A property left behind by a window manager that has gone names no window.
  return !check.empty() && check[0] != None && hasProperty(d, Window(check[0]), "_NET_SUPPORTING_WM_CHECK");
}

}  // namespace

// Without a window manager there is no decoration to wait for. With one, the decoration is known
// once _NET_FRAME_EXTENTS appears on the window.
bool X11WindowPlacement::decorationKnown() const {
  ErrorTrap trap(display_);
  return !windowManagerRuns(display_) || hasProperty(display_, xid_, "_NET_FRAME_EXTENTS");
}

bool X11WindowPlacement::onScreen() const {
  ErrorTrap trap(display_);
  XWindowAttributes a{};
  // IsViewable needs the window and all of its ancestors to be mapped.
  return XGetWindowAttributes(display_, xid_, &a) && a.map_state == IsViewable;
}

// The inverse of frame() for the shadow: the X window grows by the shadow on each side and moves
// up and left by it. For example, {120, 40, 800, 600} at scale 2 with a 20-pixel shadow asks for x
// 220 and width 1640.
void X11WindowPlacement::setFrame(const Rect& f) {
  ErrorTrap trap(display_);
  Extents shadow = extents(display_, xid_, "_GTK_FRAME_EXTENTS");
  // Under the default north-west gravity a window manager puts its frame's corner
  // where the client asks, so the origin needs no decoration offset.
  const double s = scale_;
  XMoveResizeWindow(display_, xid_, clampCoord(f.x * s - shadow.left), clampCoord(f.y * s - shadow.top),
                    clampSize(f.width * s + shadow.left + shadow.right),
                    clampSize(f.height * s + shadow.top + shadow.bottom));
  // Sends the request without waiting for the window manager; the new frame arrives later as a
  // ConfigureNotify.
  XFlush(display_);
}

std::vector<Rect> X11WindowPlacement::screenVisibleFrames() const {
  ErrorTrap trap(display_);
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(display_, xid_, &root, &x, &y, &w, &h, &border, &depth)) return {};
  // _NET_WORKAREA holds four cardinals per desktop, and up to 64 desktops are read. Desktop 1, for
  // instance, uses entries 4 to 7. At most one Rect is ever returned, covering the whole work
  // area.
  auto area = cardinals(display_, root, "_NET_WORKAREA", 4 * 64);
  auto desktop = cardinals(display_, root, "_NET_CURRENT_DESKTOP", 1);
  size_t index = desktop.empty() ? 0 : size_t(desktop[0]);
  const double s = scale_;
  // A missing entry for the current desktop, or one with no area, falls back to the root window.
  if (area.size() >= 4 * (index + 1) && area[4 * index + 2] > 0 && area[4 * index + 3] > 0)
    return {Rect{double(area[4 * index]) / s, double(area[4 * index + 1]) / s, double(area[4 * index + 2]) / s,
                 double(area[4 * index + 3]) / s}};
  // No window manager publishes a work area: the whole root window.
  unsigned rw = 0, rh = 0;
  if (!XGetGeometry(display_, root, &root, &x, &y, &rw, &rh, &border, &depth)) return {};
  return {Rect{0, 0, double(rw) / s, double(rh) / s}};
}

void X11WindowPlacement::handleEvent(const _XEvent& event) {
  // Every ConfigureNotify for this window first shrinks it back within the maximum, if needed, and
  // then emits frameChanged_. The shrink's own ConfigureNotify comes back through here too.
  if (event.type == ConfigureNotify && event.xconfigure.window == xid_) {
    keepWithinMaximumSize();
    frameChanged_.emit();
  } else if (event.type == PropertyNotify && event.xproperty.window == xid_ &&
             event.xproperty.atom == XA_WM_NORMAL_HINTS && event.xproperty.state == PropertyNewValue) {
    // The toolkit writes the size hints anew whenever it lays the window out.
    hintMaximumSize();
  }
}

// A width or height of 0 or less turns the limit off: both helpers then return at once.
void X11WindowPlacement::setMaximumSize(double width, double height) {
  maxWidth_ = width;
  maxHeight_ = height;
  hintMaximumSize();
  keepWithinMaximumSize();
}

// The hints are in X pixels, so the limit is scaled and the shadow added. The toolkit's other
// hints are read first and kept.
void X11WindowPlacement::hintMaximumSize() {
  if (maxWidth_ <= 0 || maxHeight_ <= 0) return;
  ErrorTrap trap(display_);
  XSizeHints hints{};
  long supplied = 0;
  // Unreadable hints count as none, so only PMaxSize is written.
  if (!XGetWMNormalHints(display_, xid_, &hints, &supplied)) hints.flags = 0;
  Extents shadow = extents(display_, xid_, "_GTK_FRAME_EXTENTS");
  int width = int(clampSize(maxWidth_ * scale_ + shadow.left + shadow.right));
  int height = int(clampSize(maxHeight_ * scale_ + shadow.top + shadow.bottom));
  if (hints.flags & PMaxSize) {
    // A tighter limit of the toolkit's own (a window that is not resizable) stays.
    width = std::min(width, hints.max_width);
    height = std::min(height, hints.max_height);
    // Writing the hints raises a PropertyNotify that calls this function again. This early return,
    // taken when nothing would change, ends that loop.
    if (width == hints.max_width && height == hints.max_height) return;
  }
  hints.flags |= PMaxSize;
  hints.max_width = width;
  hints.max_height = height;
  XSetWMNormalHints(display_, xid_, &hints);
}

// frame() is in content units like the maximum. An empty frame, which means the query failed, is
// left alone.
void X11WindowPlacement::keepWithinMaximumSize() {
  if (maxWidth_ <= 0 || maxHeight_ <= 0) return;
  Rect f = frame();
  if (f.width <= 0 || f.height <= 0 || (f.width <= maxWidth_ && f.height <= maxHeight_)) return;
  setFrame(Rect{f.x, f.y, std::min(f.width, maxWidth_), std::min(f.height, maxHeight_)});
}

namespace {

// Reads at most 64 atoms of _NET_WM_STATE. A name that has never been made into an atom cannot be
// in the list.
bool hasState(Display* display, Window xid, const char* name) {
  Atom state = XInternAtom(display, "_NET_WM_STATE", True);
  Atom wanted = XInternAtom(display, name, True);
  if (state == None || wanted == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, xid, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
    XFree(data);
  }
  return found;
}

// One _NET_WM_STATE flag: set on the window itself (read by a window manager when it
// maps the window) and asked of a running window manager for a mapped one.
void changeState(Display* display, Window xid, const char* name, bool on) {
  // The atoms are created because they are about to be written.
  Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  Atom flag = XInternAtom(display, name, False);
  std::vector<Atom> states;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, xid, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    // Every existing copy of the flag is dropped and one is added back when `on` is set, so the
    // list never holds it twice.
    for (unsigned long i = 0; i < count; ++i)
      if (atoms[i] != flag) states.push_back(atoms[i]);
    XFree(data);
  }
  if (on) states.push_back(flag);
  XChangeProperty(display, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states.data()),
                  static_cast<int>(states.size()));

  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid;
  ev.xclient.message_type = state;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  ev.xclient.data.l[1] = static_cast<long>(flag);
  ev.xclient.data.l[3] = 1;  // a normal application
  // Sent to the root with both substructure masks, which is how EWMH asks a running window manager
  // to change the state; with no window manager, only the property written above takes effect.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(display);
}

}  // namespace

void X11WindowPlacement::setKeepAbove(bool above) { changeState(display_, xid_, "_NET_WM_STATE_ABOVE", above); }

bool X11WindowPlacement::keptAbove() const { return hasState(display_, xid_, "_NET_WM_STATE_ABOVE"); }

// Sticky state plus the desktop number 0xFFFFFFFF, which EWMH reads as "all desktops".
void X11WindowPlacement::setOnAllWorkspaces(bool all) {
  changeState(display_, xid_, "_NET_WM_STATE_STICKY", all);
  Atom desktop = XInternAtom(display_, "_NET_WM_DESKTOP", False);
  if (all) {
    unsigned long every = 0xFFFFFFFFul;
    XChangeProperty(display_, xid_, desktop, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&every),
                    1);
  }
  // The current desktop is read here to serve both as the property value and as the message's
  // desktop number.
  auto current = cardinals(display_, DefaultRootWindow(display_), "_NET_CURRENT_DESKTOP", 1);
  // changeState has just removed sticky from the window's own state, so this is true only while
  // _NET_WM_DESKTOP still holds the all-desktops number.
  if (!all && onAllWorkspaces()) {
    // Back to the current desktop, also where the window manager only reads the property.
    unsigned long here = current.empty() ? 0 : static_cast<unsigned long>(current[0]);
    XChangeProperty(display_, xid_, desktop, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&here),
                    1);
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid_;
  ev.xclient.message_type = desktop;
  ev.xclient.format = 32;
  // The desktop number asked of the window manager, with l[1] = 1 as a normal application.
  ev.xclient.data.l[0] = all ? 0xFFFFFFFFl : (current.empty() ? 0 : static_cast<long>(current[0]));
  ev.xclient.data.l[1] = 1;
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(display_);
}

// Some window managers (openbox) keep "all desktops" only as the desktop number.
bool X11WindowPlacement::onAllWorkspaces() const {
  if (hasState(display_, xid_, "_NET_WM_STATE_STICKY")) return true;
  auto desktop = cardinals(display_, xid_, "_NET_WM_DESKTOP", 1);
  // On 64-bit Xlib a 32-bit item comes out as a long that may be sign-extended to -1, so only the
  // low 32 bits are compared.
  return !desktop.empty() && (static_cast<unsigned long>(desktop[0]) & 0xFFFFFFFFul) == 0xFFFFFFFFul;
}

void X11WindowPlacement::setKeepBelow(bool below) { changeState(display_, xid_, "_NET_WM_STATE_BELOW", below); }

bool X11WindowPlacement::keptBelow() const { return hasState(display_, xid_, "_NET_WM_STATE_BELOW"); }

void X11WindowPlacement::setSkipTaskbar(bool skip) {
  // The taskbar and pager flags change together; skipsTaskbar reads the taskbar flag alone.
  changeState(display_, xid_, "_NET_WM_STATE_SKIP_TASKBAR", skip);
  changeState(display_, xid_, "_NET_WM_STATE_SKIP_PAGER", skip);
}

bool X11WindowPlacement::skipsTaskbar() const { return hasState(display_, xid_, "_NET_WM_STATE_SKIP_TASKBAR"); }

void X11WindowPlacement::raise() {
  XRaiseWindow(display_, xid_);
  XFlush(display_);
}

// Windows higher in the stack that overlap this one's root-level frame count as covering.
// Override-redirect, InputOnly and unmapped windows do not. Any failed query, or a frame that is
// not viewable, gives false.
bool X11WindowPlacement::coveredByOtherWindows() const {
  ErrorTrap trap(display_);
  // The root's child that holds this window (a window manager's frame, else itself):
  // the root's children are stacked bottom to top.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window top = xid_;
  for (;;) {
    if (!XQueryTree(display_, top, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    children = nullptr;
    // Stops at the root's child that holds this window, or at the window itself when it has no
    // parent.
    if (parent == root || parent == None) break;
    top = parent;
  }
  XWindowAttributes mine{};
  if (!XGetWindowAttributes(display_, top, &mine) || mine.map_state != IsViewable) return false;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return false;
  bool covered = false, above = false;
  // Only children after `top` in the list count, and the loop ends at the first one that overlaps.
  // Their positions are relative to the root, like `mine`.
  for (unsigned i = 0; i < count && !covered; ++i) {
    if (children[i] == top) {
      above = true;
      continue;
    }
    XWindowAttributes a{};
    if (!above || !XGetWindowAttributes(display_, children[i], &a)) continue;
    if (a.map_state != IsViewable || a.override_redirect || a.c_class == InputOnly) continue;
    covered = a.x < mine.x + mine.width && mine.x < a.x + a.width && a.y < mine.y + mine.height &&
              mine.y < a.y + a.height;
  }
  if (children) XFree(children);
  return covered;
}

// ---- Toolkit surfaces

namespace {

class GdkX11Placement : public X11WindowPlacement {
 public:
  GdkX11Placement(GdkDisplay* display, GdkSurface* surface)
      : X11WindowPlacement(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                           gdk_surface_get_scale_factor(surface)) {
    // The display's "xevent" signal delivers every X event of the display; handleEvent keeps only
    // those for this window.
    xevent_ = SignalHandler(display, g_signal_connect(display, "xevent", G_CALLBACK(&GdkX11Placement::onXEvent), this));
  }

 private:
  static gboolean onXEvent(GdkX11Display*, gpointer xevent, gpointer self) {
    static_cast<GdkX11Placement*>(self)->handleEvent(*static_cast<const XEvent*>(xevent));
    return FALSE;  // the toolkit still handles it
  }
  SignalHandler xevent_;
};

bool isX11(GdkSurface* surface) {
  // Both the surface and its display must be X11. Any other backend gets no placement and no
  // X11Window.
  return surface && GDK_IS_X11_SURFACE(surface) && GDK_IS_X11_DISPLAY(gdk_surface_get_display(surface));
}

}  // namespace

std::unique_ptr<WindowPlacement> x11PlacementFor(_GdkSurface* surface) {
  if (!isX11(surface)) return nullptr;
  return std::make_unique<GdkX11Placement>(gdk_surface_get_display(surface), surface);
}

X11Window x11WindowOf(_GdkSurface* surface) {
  if (!isX11(surface)) return {};
  return X11Window{gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)), gdk_x11_surface_get_xid(surface)};
}

// Tells the caller whether the hint could be set, which is only the case on X11.
bool setUrgencyHint(_GdkSurface* surface, bool urgent) {
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
  gdk_x11_surface_set_urgency_hint(surface, urgent);
  return true;
}

void setWindowClass(_GdkDisplay* display, const char* windowClass) {
  if (display && GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_program_class(display, windowClass);
}

void skipFocusOnMap(_GdkSurface* surface) {
  // A user time of 0 tells an EWMH window manager not to give the window focus when it is mapped.
  if (surface && GDK_IS_X11_SURFACE(surface)) gdk_x11_surface_set_user_time(surface, 0);
}

// Replaces the window's hints and states wholesale: the input hint is False so it never takes
// keyboard focus, its type is notification, and its state is above, sticky and skip-taskbar. No
// client message is sent, so a window manager reads these when it maps the window. Nothing happens
// on another backend.
void makeNotificationWindow(_GdkSurface* surface) {
  auto [x, xid] = x11WindowOf(surface);
  if (!x) return;
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(x, xid, &hints);
  Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
  Atom notification = XInternAtom(x, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
  XChangeProperty(x, xid, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&notification), 1);
  Atom state = XInternAtom(x, "_NET_WM_STATE", False);
  Atom flags[] = {XInternAtom(x, "_NET_WM_STATE_ABOVE", False), XInternAtom(x, "_NET_WM_STATE_STICKY", False),
                  XInternAtom(x, "_NET_WM_STATE_SKIP_TASKBAR", False)};
  XChangeProperty(x, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(flags), 3);
  Atom userTime = XInternAtom(x, "_NET_WM_USER_TIME", False);
  long zero = 0;
  XChangeProperty(x, xid, userTime, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&zero), 1);
}

std::optional<std::pair<int, int>> pointerPosition(_GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* x = gdk_x11_display_get_xdisplay(display);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // Root coordinates in X pixels, not divided by any scale. The pointer is read from the default
  // root window.
  if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return std::make_pair(rx, ry);
}

}  // namespace quorvel
