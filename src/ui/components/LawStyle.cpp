#include "ui/components/LawStyle.h"

#include <gtkmm.h>

#include "base/Log.h"
#include "base/LogTags.h"
#include "ui/components/LightAppearance.h"
#include "ui/components/WidgetHelpers.h"

namespace quorvel {

std::string lawShownCss(const std::string& css) { return highContrastInEffect() ? lawHighContrastCss(css) : css; }

LawColor lawShownColor(const LawColor& color) {
  if (!highContrastInEffect()) return color;
  for (const auto& [from, to] : lawHighContrastSubstitutes())
    if (from == color) return to;
  return color;
}

void addWidgetCss(Gtk::Widget& widget, Glib::RefPtr<Gtk::CssProvider>& provider, const std::string& css,
                  int priorityAbove) {
  auto context = widget.get_style_context();
  if (provider) context->remove_provider(provider);
  provider = Gtk::CssProvider::create();
  provider->load_from_data(lawShownCss(css));
  context->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + priorityAbove);
}

bool addDisplayCss(const std::string& css, int priorityAbove) {
  auto display = Gdk::Display::get_default();
  if (!display) return false;
  auto provider = Gtk::CssProvider::create();
  provider->signal_parsing_error().connect(
      [](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
        logLine(tags::kTheme, "css: " + std::string(error.what()) + " at " + section->to_string());
      });
  provider->load_from_data(lawShownCss(css));
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + priorityAbove);
  return true;
}

bool addDisplayCssOnce(const char* name, const std::function<std::string()>& makeCss, int priorityAbove) {
  auto display = Gdk::Display::get_default();
  if (!display) return false;
  const std::string mark = std::string("quorvel-css-") + name;
  GObject* object = G_OBJECT(display->gobj());
  if (g_object_get_data(object, mark.c_str())) return true;
  // Marked first: a sheet whose building installs another one comes back here.
  g_object_set_data(object, mark.c_str(), GINT_TO_POINTER(1));
  return addDisplayCss(makeCss(), priorityAbove);
}

namespace {

constexpr const char* kUncompositedMark = "quorvel-css-uncomposited";

// The rules for a display without a compositor, in place exactly while it has none (a
// compositor may start or stop while the client runs).
void followCompositing(GdkDisplay* display) {
  GObject* object = G_OBJECT(display);
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(object, kUncompositedMark));
  const bool composited = gdk_display_is_composited(display);
  if (!composited && !provider) {
    provider = gtk_css_provider_new();
    const std::string css = lawUncompositedCss();
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    g_object_set_data_full(object, kUncompositedMark, provider, g_object_unref);
    logLine(tags::kTheme, "显示器没有合成器：弹出菜单与提示框不画阴影与圆角");
  } else if (composited && provider) {
    gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(provider));
    g_object_set_data(object, kUncompositedMark, nullptr);
  }
}

void onCompositedChanged(GdkDisplay* display, GParamSpec*, gpointer) { followCompositing(display); }

// Every popover that comes up without a compositor loses its arrow: the room beside
// the arrow's triangle has nothing to draw and would be black.
gboolean onPopoverShown(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
  if (GTK_IS_POPOVER(widget) && !gdk_display_is_composited(gtk_widget_get_display(widget)) &&
      gtk_popover_get_has_arrow(GTK_POPOVER(widget)))
    gtk_popover_set_has_arrow(GTK_POPOVER(widget), FALSE);
  return TRUE;
}

void installUncompositedLook(GdkDisplay* display) {
  GObject* object = G_OBJECT(display);
  if (g_object_get_data(object, "quorvel-follows-compositing")) return;
  g_object_set_data(object, "quorvel-follows-compositing", GINT_TO_POINTER(1));
  g_signal_connect(display, "notify::composited", G_CALLBACK(onCompositedChanged), nullptr);
  followCompositing(display);
  // The hook serves every popover of the process: the popover type carries the mark.
  hookEveryWidgetOnce(GTK_TYPE_POPOVER, "quorvel-popover-arrows", "show", onPopoverShown);
}

}  // namespace

void installLawStyle() {
  auto display = Gdk::Display::get_default();
  if (!display) {
    logLine(tags::kTheme, "no display; style not installed");
    return;
  }
  addDisplayCssOnce("law", lawStyleCss);
  installUncompositedLook(display->gobj());
}

}  // namespace quorvel
