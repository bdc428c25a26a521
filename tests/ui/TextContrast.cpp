/*
 * Measures how readable each drawn text is by snapshotting a widget into a render-node tree rather
 * than reading pixels. `Walker` first records every mapped label with its bounds relative to the
 * root. `walk` then visits the nodes in paint order, gathering filled rectangles, and at each text
 * node composes the text colour over every backdrop the earlier fills under its centre can
 * produce. `drawnTexts` owns the snapshot objects and releases them after the walk, and
 * `textsBelow` formats the results that fall under a threshold.
 */
#include "TextContrast.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace quorvel::test {
namespace {

// A scale followed by a translation; nesting multiplies the scales and scales the inner offset by
// the outer scale, so outer sx=2, dx=10 around inner dx=5 gives dx=20.
struct Affine {
  float sx = 1, sy = 1, dx = 0, dy = 0;
  graphene_rect_t map(const graphene_rect_t& r) const {
    graphene_rect_t out;
    // With sx=2, dx=10, a rect at x=3 of width 4 maps to x=16, width 8.
    graphene_rect_init(&out, r.origin.x * sx + dx, r.origin.y * sy + dy, r.size.width * sx, r.size.height * sy);
    return out;
  }
};

// A fill drawn: one colour, or a gradient's stops (text is checked on each).
struct Fill {
  // In root coordinates, after every transform above the node.
  graphene_rect_t rect;
  std::vector<LawColor> colors;  // alpha with the opacities above it
};

// The alpha is scaled by the accumulated opacity, so alpha 0.8 under opacity 0.5 becomes 0.4.
LawColor fromRgba(const GdkRGBA& c, double opacity) { return LawColor{c.red, c.green, c.blue, c.alpha * opacity}; }

// The one node a clip, a shadow or a debug node wraps.
GskRenderNode* wrapped(GskRenderNode* node) {
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_CLIP_NODE: return gsk_clip_node_get_child(node);
    case GSK_ROUNDED_CLIP_NODE: return gsk_rounded_clip_node_get_child(node);
    case GSK_SHADOW_NODE: return gsk_shadow_node_get_child(node);
    case GSK_DEBUG_NODE: return gsk_debug_node_get_child(node);
    case GSK_COLOR_MATRIX_NODE: return gsk_color_matrix_node_get_child(node);
    case GSK_BLUR_NODE: return gsk_blur_node_get_child(node);
    case GSK_REPEAT_NODE: return gsk_repeat_node_get_child(node);
    // Of a cross-fade, only the end child is followed.
    case GSK_CROSS_FADE_NODE: return gsk_cross_fade_node_get_end_child(node);
    default: return nullptr;
  }
}

class Walker {
 public:
  explicit Walker(GtkWidget* root) : root_(root) { findLabels(root); }

  // Depth-first in child order, which matches paint order, so a text is only checked against fills
  // pushed before it.
  void walk(GskRenderNode* node, const Affine& at, double opacity) {
    if (!node) return;
    switch (gsk_render_node_get_node_type(node)) {
      case GSK_CONTAINER_NODE:
        for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
          walk(gsk_container_node_get_child(node, i), at, opacity);
        break;
      case GSK_TRANSFORM_NODE: {
        float sx = 1, sy = 1, dx = 0, dy = 0;
        GskTransform* t = gsk_transform_node_get_transform(node);
        // Rotations, skews and 3D transforms end the walk of that whole subtree.
        if (gsk_transform_get_category(t) < GSK_TRANSFORM_CATEGORY_2D_AFFINE) break;  // turned: not text we read
        gsk_transform_to_affine(t, &sx, &sy, &dx, &dy);
        walk(gsk_transform_node_get_child(node), {at.sx * sx, at.sy * sy, at.dx + at.sx * dx, at.dy + at.sy * dy},
             opacity);
        break;
      }
      case GSK_OPACITY_NODE:
        walk(gsk_opacity_node_get_child(node), at, opacity * gsk_opacity_node_get_opacity(node));
        break;
      case GSK_CLIP_NODE:
      case GSK_ROUNDED_CLIP_NODE:
      case GSK_SHADOW_NODE:
      case GSK_DEBUG_NODE:
      case GSK_COLOR_MATRIX_NODE:
      case GSK_BLUR_NODE:
      case GSK_REPEAT_NODE:
      case GSK_CROSS_FADE_NODE:
        walk(wrapped(node), at, opacity);
        break;
      case GSK_COLOR_NODE: {
        graphene_rect_t bounds;
        gsk_render_node_get_bounds(node, &bounds);
        fills_.push_back({at.map(bounds), {fromRgba(*gsk_color_node_get_color(node), opacity)}});
        break;
      }
      case GSK_LINEAR_GRADIENT_NODE: {
        graphene_rect_t bounds;
        gsk_render_node_get_bounds(node, &bounds);
        // The count from its own call: the one beside the stops has read as none.
        const gsize n = gsk_linear_gradient_node_get_n_color_stops(node);
        // Each stop becomes one candidate colour for the fill.
        const GskColorStop* stops = gsk_linear_gradient_node_get_color_stops(node, nullptr);
        Fill fill{at.map(bounds), {}};
        for (gsize i = 0; i < n; ++i) fill.colors.push_back(fromRgba(stops[i].color, opacity));
        fills_.push_back(std::move(fill));
        break;
      }
      case GSK_TEXT_NODE: {
        graphene_rect_t bounds;
        gsk_render_node_get_bounds(node, &bounds);
        text(at.map(bounds), fromRgba(*gsk_text_node_get_color(node), opacity));
        break;
      }
      default:
        break;  // borders, icons, drawn glyphs: no text
    }
  }

  std::vector<DrawnText> texts;

 private:
  void findLabels(GtkWidget* widget) {
    // An unmapped widget hides its whole subtree, so none of its labels are recorded.
    if (!gtk_widget_get_mapped(widget)) return;
    graphene_rect_t box;
    // These bounds share the space of the mapped node bounds; a label whose bounds cannot be
    // computed is skipped.
    if (GTK_IS_LABEL(widget) && gtk_widget_compute_bounds(widget, root_, &box)) labels_.push_back({widget, box});
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) findLabels(c);
  }

  void text(const graphene_rect_t& r, const LawColor& color) {
    graphene_point_t mid;
    graphene_rect_get_center(&r, &mid);
    // The smallest label drawn there is the text's own.
    GtkWidget* at = nullptr;
    float least = 0;
    for (const auto& [label, box] : labels_)
      if (graphene_rect_contains_point(&box, &mid) && (!at || box.size.width * box.size.height < least)) {
        at = label;
        least = box.size.width * box.size.height;
      }
    if (at && !gtk_widget_is_sensitive(at)) return;  // a disabled control is exempt
    // "?" marks text whose centre lies in no recorded label.
    const std::string words = at ? gtk_label_get_text(GTK_LABEL(at)) : "?";
    // Every backdrop the fills under the text's middle can make (a gradient gives one
    // per stop), from the window's white up.
    std::vector<LawColor> backdrops = {LawColor{1, 1, 1, 1}};
    for (const Fill& f : fills_) {
      if (!graphene_rect_contains_point(&f.rect, &mid)) continue;
      std::vector<LawColor> next;
      for (const LawColor& b : backdrops)
        for (const LawColor& c : f.colors)
          if (next.size() < 16) next.push_back(lawComposite(c, b));
      // A fill with no colours leaves no backdrops, and the text then yields no entries.
      backdrops = std::move(next);
    }
    for (const LawColor& b : backdrops) {
      const LawColor shown = lawComposite(color, b);
      // One entry per backdrop, with both colours already composited to opaque.
      texts.push_back({words, shown, b, lawContrastRatio(shown, b)});
    }
  }

  GtkWidget* root_;
  std::vector<std::pair<GtkWidget*, graphene_rect_t>> labels_;
  std::vector<Fill> fills_;
};

}  // namespace

std::vector<DrawnText> drawnTexts(Gtk::Widget& root) {
  GdkPaintable* paintable = gtk_widget_paintable_new(root.gobj());
  // Measured at its intrinsic size; the labels are collected only after the snapshot is taken,
  // from the widgets mapped at that moment.
  GdkPaintable* image = gdk_paintable_get_current_image(paintable);
  const int width = gdk_paintable_get_intrinsic_width(image), height = gdk_paintable_get_intrinsic_height(image);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(image, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  Walker walker(root.gobj());
  // The walk starts with no transform and full opacity, and a null node ends it at once.
  walker.walk(node, {}, 1.0);
  if (node) gsk_render_node_unref(node);
  g_object_unref(image);
  g_object_unref(paintable);
  return std::move(walker.texts);
}

std::string textsBelow(const std::vector<DrawnText>& texts, double least) {
  std::string out;
  for (const auto& t : texts)
    if (t.ratio < least) {
      char ratio[16];
      // Rounded to two decimals, so a ratio of 4.499 prints as "4.50" even though it counts as
      // below 4.5.
      std::snprintf(ratio, sizeof ratio, "%.2f", t.ratio);
      out += "«" + t.words + "» " + t.color.hex() + " 于 " + t.backdrop.hex() + "：" + ratio + "\n";
    }
  return out;
}

}  // namespace quorvel::test
