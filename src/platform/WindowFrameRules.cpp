/*
 * Turns window frames into the "{{x, y}, {w, h}}" text and back, and decides where a remembered or
 * new frame may stand on the screens. Reading runs through the Reader cursor. Placement funnels
 * into fitOnScreens, which picks one screen by overlap or, failing that, by distance, then cuts
 * and clamps the decorated frame onto it. placedOver and restorableToolFrame build a candidate and
 * hand it to fitOnScreens. The two main-window planners check the stored text through
 * restorableMainFrame and let restoredFitted decide whether the fitted frame comes back maximised.
 * Everything is arithmetic on Rect and Insets, with no shared state.
 */
#include "platform/WindowFrameRules.h"

#include <charconv>
#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

// std::to_chars without a precision gives the shortest text that from_chars reads back to the same
// double, so rectText and rectFromText round-trip exactly: 1280 gives "1280" and 120.5 gives
// "120.5".
std::string number(double v) {
  // -0.0 compares equal to 0, so this assignment turns a negative zero into a plain zero.
  if (v == 0) v = 0;  // no "-0"
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// A cursor over the text; each step skips the spaces before its token.
struct Reader {
  std::string_view s;
  size_t i = 0;

  void skipSpaces() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool expect(char c) {
    skipSpaces();
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  }
  // from_chars also accepts "inf" and "nan", which isfinite then rejects; on failure `i` stays
  // where it was, and a leading '+' is not a number here.
  std::optional<double> num() {
    skipSpaces();
    double v = 0;
    auto res = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (res.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    i = size_t(res.ptr - s.data());
    return v;
  }
  // Reads "{a, b}"; a and b are written only once the whole pair has parsed, so a failure leaves
  // them as they were.
  bool pair(double& a, double& b) {
    if (!expect('{')) return false;
    auto x = num();
    if (!x || !expect(',')) return false;
    auto y = num();
    if (!y || !expect('}')) return false;
    a = *x;
    b = *y;
    return true;
  }
};

}  // namespace

std::string rectText(const Rect& r) {
  return "{{" + number(r.x) + ", " + number(r.y) + "}, {" + number(r.width) + ", " + number(r.height) + "}}";
}

std::optional<Rect> rectFromText(std::string_view text) {
  Reader in{text};
  Rect r;
  // Trace for "{{120, 80}, {1280, 820}}": outer '{', pair 120/80, ',', pair 1280/820, then the
  // closing '}'.
  if (!in.expect('{') || !in.pair(r.x, r.y) || !in.expect(',') || !in.pair(r.width, r.height) || !in.expect('}'))
    return std::nullopt;
  in.skipSpaces();
  // Trailing spaces are allowed, but any other trailing text makes the whole text unreadable, e.g.
  // "{{0, 0}, {1, 1}}x".
  if (in.i != text.size()) return std::nullopt;
  return r;
}

bool intersects(const Rect& a, const Rect& b) {
  // Strict comparisons mean frames that only share an edge do not intersect: a at x 0 with width
  // 100 and b at x 100 give false.
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool isFrameVisibleOnAnyScreen(const Rect& frame, const std::vector<Rect>& screens) {
  for (const Rect& s : screens)
    if (intersects(frame, s)) return true;
  return false;
}

Rect centredOn(const Rect& screen, double width, double height) {
  // floor keeps the origin on whole pixels: screen width 1920 and frame width 1281 give 639 / 2 =
  // 319.5, so the offset is 319. A frame wider than the screen gives a negative offset, and the
  // max below pulls it back to the screen's edge.
  double x = screen.x + std::floor((screen.width - width) / 2);
  double y = screen.y + std::floor((screen.height - height) / 2);
  return Rect{std::max(x, screen.x), std::max(y, screen.y), width, height};
}

namespace {

// Zero when the rectangles are apart or only touch.
double overlapArea(const Rect& a, const Rect& b) {
  double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// How far the frame's centre lies outside the screen (0 inside it).
double distanceTo(const Rect& frame, const Rect& screen) {
  // dx is how far the centre lies left or right of the screen, and 0 when it lies within the
  // screen's horizontal span; dy does the same vertically.
  double cx = frame.x + frame.width / 2, cy = frame.y + frame.height / 2;
  double dx = std::max({screen.x - cx, 0.0, cx - (screen.x + screen.width)});
  double dy = std::max({screen.y - cy, 0.0, cy - (screen.y + screen.height)});
  return std::hypot(dx, dy);
}

}  // namespace

Rect fitOnScreens(const Rect& content, const std::vector<Rect>& screens, const Insets& decoration) {
  if (screens.empty()) return content;
  const double extraW = decoration.left + decoration.right, extraH = decoration.top + decoration.bottom;
  // The origin is the decoration's corner, so only the size grows by the decoration.
  const Rect frame{content.x, content.y, content.width + extraW, content.height + extraH};
  // Starting from the first screen and using strict comparisons means ties keep the earlier
  // screen, i.e. the main one when screens come main-first.
  const Rect* best = &screens.front();
  double bestOverlap = overlapArea(frame, *best), bestDistance = distanceTo(frame, *best);
  for (const Rect& s : screens) {
    double overlap = overlapArea(frame, s), distance = distanceTo(frame, s);
    // Overlap always wins. Distance decides only while neither the best so far nor this screen
    // overlaps the frame.
    if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && distance < bestDistance)) {
      best = &s;
      bestOverlap = overlap;
      bestDistance = distance;
    }
  }
  const Rect& s = *best;
  Rect f = frame;
  // Once the size is cut to the screen, the clamp's upper bound is never below its lower one, as
  // std::clamp needs. Example with no decoration: screen {0, 0, 1920, 1080} and content {1800,
  // 900, 400, 300} keep their size and move to x 1520 and y 780.
  f.width = std::min(f.width, s.width);
  f.height = std::min(f.height, s.height);
  f.x = std::clamp(f.x, s.x, s.x + s.width - f.width);
  f.y = std::clamp(f.y, s.y, s.y + s.height - f.height);
  // A decoration larger than the screen leaves the content its smallest size.
  return Rect{f.x, f.y, std::max(f.width - extraW, 1.0), std::max(f.height - extraH, 1.0)};
}

Rect placedOver(const std::optional<Rect>& owner, double width, double height, const std::vector<Rect>& screens,
                const Insets& decoration) {
  // The centring uses the outer size, but the Rect passed on carries the content size, because
  // fitOnScreens adds the decoration itself.
  const double outerW = width + decoration.left + decoration.right;
  const double outerH = height + decoration.top + decoration.bottom;
  Rect area;
  // An owner with no area counts as no owner. With neither an owner nor a screen, the area is the
  // window's own outer size at 0, 0, so the window lands at the origin.
  if (owner && owner->width > 0 && owner->height > 0) area = *owner;
  else if (!screens.empty()) area = screens.front();
  else area = Rect{0, 0, outerW, outerH};
  const Rect centred{area.x + std::floor((area.width - outerW) / 2), area.y + std::floor((area.height - outerH) / 2),
                     width, height};
  return fitOnScreens(centred, screens, decoration);
}

bool withinWorkArea(const Rect& frame, const std::vector<Rect>& screens, const Insets& decoration) {
  // The frame's origin is the decoration's corner and its size the content's, so the outer right
  // and bottom edges add the decoration.
  const double right = frame.x + frame.width + decoration.left + decoration.right;
  const double bottom = frame.y + frame.height + decoration.top + decoration.bottom;
  // Half a pixel of slack: a frame given in fractions lands on whole pixels.
  for (const Rect& s : screens)
    if (frame.x >= s.x - 0.5 && frame.y >= s.y - 0.5 && right <= s.x + s.width + 0.5 && bottom <= s.y + s.height + 0.5)
      return true;
  return false;
}

std::optional<Rect> restorableToolFrame(const std::optional<std::string>& stored, const std::vector<Rect>& screens,
                                        double fixedWidth, double fixedHeight) {
  // Absent or unreadable text gives nothing, as does a frame below 200 × 180 or one off every
  // screen.
  auto saved = stored ? rectFromText(*stored) : std::nullopt;
  if (!saved || saved->width < kToolWindowMinRestoreWidth || saved->height < kToolWindowMinRestoreHeight ||
      !isFrameVisibleOnAnyScreen(*saved, screens))
    return std::nullopt;
  // A fixed-size window takes only the stored origin. No decoration is passed here, so the frame
  // is fitted by its content size alone.
  if (fixedWidth > 0 && fixedHeight > 0) return fitOnScreens(Rect{saved->x, saved->y, fixedWidth, fixedHeight}, screens);
  return fitOnScreens(*saved, screens);
}

FrameEdge frameEdgeAt(double x, double y, double width, double height, double border, double corner) {
  // border and corner are in the same units as x and y; corner is meant to be the wider of the
  // two.
  if (x < 0 || y < 0 || x >= width || y >= height) return FrameEdge::none;
  const bool north = y < border, south = y >= height - border;
  const bool west = x < border, east = x >= width - border;
  const bool nearNorth = y < corner, nearSouth = y >= height - corner;
  const bool nearWest = x < corner, nearEast = x >= width - corner;
  // Corner zones are tested before the plain sides. With width 800, height 600, border 4 and
  // corner 16, the point (10, 2) is northWest, while (100, 2) is north.
  if ((north && nearWest) || (west && nearNorth)) return FrameEdge::northWest;
  if ((north && nearEast) || (east && nearNorth)) return FrameEdge::northEast;
  if ((south && nearWest) || (west && nearSouth)) return FrameEdge::southWest;
  if ((south && nearEast) || (east && nearSouth)) return FrameEdge::southEast;
  if (north) return FrameEdge::north;
  if (south) return FrameEdge::south;
  if (west) return FrameEdge::west;
  if (east) return FrameEdge::east;
  return FrameEdge::none;
}

namespace {

// Checks only readability and the 960 × 640 floor; whether the frame lies on a screen is decided
// by the callers.
std::optional<Rect> restorableMainFrame(const std::optional<std::string>& stored) {
  auto r = stored ? rectFromText(*stored) : std::nullopt;
  if (!r || r->width < kMainWindowMinRestoreWidth || r->height < kMainWindowMinRestoreHeight) return std::nullopt;
  return r;
}

// A frame that had to be cut to fit is no longer the user's size; one that covers a
// whole screen's work area is how a maximised window is remembered. Both fill it maximised.
MainFramePlan restoredFitted(const Rect& saved, const Rect& fitted, const std::vector<Rect>& screens,
                             const Insets& decoration) {
  // `covers` compares the outer size with every listed screen, with half a pixel of slack.
  // Maximising also follows when fitting cut the width or the height below the saved size.
  const double outerW = fitted.width + decoration.left + decoration.right;
  const double outerH = fitted.height + decoration.top + decoration.bottom;
  const bool covers = std::any_of(screens.begin(), screens.end(), [&](const Rect& s) {
    return outerW >= s.width - 0.5 && outerH >= s.height - 0.5;
  });
  return {MainFramePlan::restore, fitted, covers || fitted.width < saved.width || fitted.height < saved.height};
}

}  // namespace

MainFramePlan planMainWindowFrame(const std::optional<std::string>& stored, const Rect& current,
                                  const std::vector<Rect>& screens, const Insets& decoration) {
  // The current size, cut to the main screen less the decoration and at least 1 × 1. With no
  // screen, the window is left as it is.
  auto centred = [&] {
    if (screens.empty()) return MainFramePlan{MainFramePlan::leave, current};
    const Rect& main = screens.front();
    const double width = std::min(current.width, main.width - decoration.left - decoration.right);
    const double height = std::min(current.height, main.height - decoration.top - decoration.bottom);
    return MainFramePlan{MainFramePlan::centre, centredOn(main, std::max(width, 1.0), std::max(height, 1.0))};
  };
  // The order matters: no text centres the window, while text that is present but unusable leaves
  // it in place.
  if (!stored) return centred();
  auto r = restorableMainFrame(stored);
  if (!r) return {MainFramePlan::leave, current};
  // A remembered frame that touches no screen is centred rather than restored.
  if (!isFrameVisibleOnAnyScreen(*r, screens)) return centred();
  return restoredFitted(*r, fitOnScreens(*r, screens, decoration), screens, decoration);
}

MainFramePlan planMainWindowSize(const std::optional<std::string>& stored, const Rect& current,
                                 const std::vector<Rect>& screens) {
  // Unlike planMainWindowFrame, missing text also leaves the window in place.
  auto r = restorableMainFrame(stored);
  if (!r) return {MainFramePlan::leave, current};
  // With no screen, the stored rectangle comes back unchanged, origin included, and never
  // maximised.
  if (screens.empty()) return {MainFramePlan::restore, *r};
  const Rect& main = screens.front();
  // The size is fitted as if the window stood at the main screen's corner, and only that size is
  // kept; the stored origin stays. The maximise test then looks at the main screen alone, without
  // any decoration.
  const Rect fitted = fitOnScreens(Rect{main.x, main.y, r->width, r->height}, {main});
  return restoredFitted(*r, Rect{r->x, r->y, fitted.width, fitted.height}, {main}, {});
}

}  // namespace quorvel
