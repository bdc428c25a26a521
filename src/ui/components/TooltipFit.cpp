#include "ui/components/TooltipFit.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "base/LogTags.h"

namespace quorvel {
namespace {

constexpr const char* kFittedMark = "quorvel-tooltip-fitted";
constexpr const char* kWatchedMark = "quorvel-tooltip-window-watched";
// Set on a window whose tooltips went with its focus or pointer: GTK would show the
// tooltip again the next time the widget under the still pointer is queried (a tab's
// title changing), so none comes up until the pointer moves in the window again.
constexpr const char* kQuietMark = "quorvel-tooltips-quiet";

// GTK's own tooltip window (not a public type): found by name once it exists.
bool isTooltipWindow(GtkWidget* widget) {
  static GType type = 0;
  if (!type) type = g_type_from_name("GtkTooltipWindow");
  return type && G_TYPE_CHECK_INSTANCE_TYPE(widget, type);
}

GtkLabel* firstLabelIn(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if (GtkLabel* label = firstLabelIn(child)) return label;
  return nullptr;
}

void onLabelChanged(GtkLabel* label, GParamSpec*, gpointer) { fitTooltipLabel(label); }

// Hides the tooltips standing on `window` (GTK sets them as its children).
void hideTooltipsOf(GtkWidget* window) {
  for (GtkWidget* child = gtk_widget_get_first_child(window); child; child = gtk_widget_get_next_sibling(child))
    if (isTooltipWindow(child) && gtk_widget_get_visible(child)) gtk_widget_set_visible(child, false);
}

void quieten(GtkWidget* window) {
  g_object_set_data(G_OBJECT(window), kQuietMark, GINT_TO_POINTER(1));
  hideTooltipsOf(window);
}

void onActiveChanged(GtkWindow* window, GParamSpec*, gpointer) {
  if (!gtk_window_is_active(window)) quieten(GTK_WIDGET(window));
}

void onPointerLeft(GtkEventControllerMotion* motion, gpointer) {
  quieten(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(motion)));
}

// Where the pointer last stood in a window.
struct PointerSpot {
  double x = -1, y = -1;
};
constexpr const char* kSpotMark = "quorvel-tooltip-pointer-spot";

// Only a pointer that really moved ends the quiet: a window manager that hands the focus
// over (openbox) sends a motion at the very spot the pointer rests on, after which GTK
// would show the tooltip again over the window that took the focus.
void onPointerMoved(GtkEventControllerMotion* motion, double x, double y, gpointer) {
  GObject* window = G_OBJECT(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(motion)));
  auto* spot = static_cast<PointerSpot*>(g_object_get_data(window, kSpotMark));
  if (!spot) {
    spot = new PointerSpot;
    g_object_set_data_full(window, kSpotMark, spot, [](gpointer p) { delete static_cast<PointerSpot*>(p); });
  }
  const bool moved = std::abs(x - spot->x) >= 1 || std::abs(y - spot->y) >= 1;
  spot->x = x;
  spot->y = y;
  if (moved) g_object_set_data(window, kQuietMark, nullptr);
}

// A tooltip that comes up on a quiet window goes again on the next turn (hiding it
// inside its own showing would leave GTK's tooltip half shown).
gboolean hideIfQuiet(gpointer data) {
  auto* tooltip = GTK_WIDGET(data);
  GtkWidget* window = gtk_widget_get_parent(tooltip);
  if (window && g_object_get_data(G_OBJECT(window), kQuietMark) && gtk_widget_get_visible(tooltip))
    gtk_widget_set_visible(tooltip, false);
  g_object_unref(tooltip);
  return G_SOURCE_REMOVE;
}

void watchWindow(GtkWidget* native) {
  if (!GTK_IS_WINDOW(native) || g_object_get_data(G_OBJECT(native), kWatchedMark)) return;
  g_object_set_data(G_OBJECT(native), kWatchedMark, GINT_TO_POINTER(1));
  g_signal_connect(native, "notify::is-active", G_CALLBACK(onActiveChanged), nullptr);
  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "leave", G_CALLBACK(onPointerLeft), nullptr);
  g_signal_connect(motion, "motion", G_CALLBACK(onPointerMoved), nullptr);
  gtk_widget_add_controller(native, motion);
}

// Every widget's "show": a tooltip window coming up gets its label fitted (and refitted
// whenever GTK gives it new text or widths) and its window watched.
gboolean onShow(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
  if (!isTooltipWindow(widget)) return TRUE;
  if (GtkLabel* label = firstLabelIn(widget)) {
    if (!g_object_get_data(G_OBJECT(label), kFittedMark)) {
      g_object_set_data(G_OBJECT(label), kFittedMark, GINT_TO_POINTER(1));
      for (const char* property : {"notify::label", "notify::width-chars", "notify::max-width-chars"})
        g_signal_connect(label, property, G_CALLBACK(onLabelChanged), nullptr);
    }
    fitTooltipLabel(label);
  }
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
    watchWindow(parent);
    if (g_object_get_data(G_OBJECT(parent), kQuietMark)) g_idle_add(hideIfQuiet, g_object_ref(widget));
  }
  return TRUE;
}

}  // namespace

void fitTooltipLabel(GtkLabel* label) {
  GtkWidget* widget = GTK_WIDGET(label);
  PangoLayout* probe = gtk_widget_create_pango_layout(widget, nullptr);
  if (gtk_label_get_use_markup(label))
    pango_layout_set_markup(probe, gtk_label_get_label(label), -1);
  else
    pango_layout_set_text(probe, gtk_label_get_text(label), -1);
  int oneLine = 0;
  pango_layout_get_pixel_size(probe, &oneLine, nullptr);
  // The width GTK gives one character of width-chars: the wider of the font's average
  // character and digit.
  PangoContext* context = pango_layout_get_context(probe);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, pango_context_get_font_description(context), nullptr);
  const int charWidth = PANGO_PIXELS_CEIL(std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                                   pango_font_metrics_get_approximate_digit_width(metrics)));
  pango_font_metrics_unref(metrics);
  g_object_unref(probe);
  gtk_label_set_wrap(label, TRUE);
  gtk_label_set_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  // The width GTK derives from the character count would bind the label narrower.
  gtk_label_set_width_chars(label, -1);
  gtk_label_set_max_width_chars(label, kTooltipWrapChars);
  gtk_widget_set_size_request(widget, std::min(oneLine, kTooltipWrapChars * charWidth), -1);
}

void installTooltipFit() {
  // The hook serves every widget of the process: the widget type carries the mark.
  const GQuark mark = g_quark_from_static_string("quorvel-tooltip-fit");
  if (g_type_get_qdata(GTK_TYPE_WIDGET, mark)) return;
  g_type_set_qdata(GTK_TYPE_WIDGET, mark, GINT_TO_POINTER(1));
  // The signal exists once the widget class is made.
  auto* widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
  guint show = g_signal_lookup("show", GTK_TYPE_WIDGET);
  g_type_class_unref(widgetClass);
  if (!show) {
    logLine(tags::kTheme, "提示框宽度调整未能安装：中文提示可能逐字换行", LogLevel::warning);
    return;
  }
  g_signal_add_emission_hook(show, 0, onShow, nullptr, nullptr);
}

}  // namespace quorvel
