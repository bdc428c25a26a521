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

namespace {

constexpr const char* kSourceKey = "quorvel-css-source";
constexpr const char* kSheetsKey = "quorvel-css-sheets";

// The text a sheet was given; shown as lawShownCss makes it, or not at all where it
// serves a high-contrast theme only.
struct SheetSource {
  std::string css;
  bool highContrastOnly = false;
};

// Every sheet the client loaded, reloaded when a high-contrast theme comes or goes (the
// desktop's settings may change while the client runs). Weakly held: a widget's sheet
// goes with the widget.
struct LoadedSheets {
  std::vector<GWeakRef*> sheets;
  bool highContrast = false;
  ~LoadedSheets() {
    for (GWeakRef* ref : sheets) {
      g_weak_ref_clear(ref);
      delete ref;
    }
  }
};

void loadShown(GtkCssProvider* provider) {
  auto* source = static_cast<SheetSource*>(g_object_get_data(G_OBJECT(provider), kSourceKey));
  if (!source) return;
  const std::string shown =
      source->highContrastOnly ? (highContrastInEffect() ? source->css : std::string()) : lawShownCss(source->css);
  gtk_css_provider_load_from_data(provider, shown.c_str(), static_cast<gssize>(shown.size()));
}

// Drops the sheets that are gone; `reload` loads the others anew.
void visitSheets(LoadedSheets& loaded, bool reload) {
  std::erase_if(loaded.sheets, [reload](GWeakRef* ref) {
    GObject* provider = static_cast<GObject*>(g_weak_ref_get(ref));
    if (!provider) {
      g_weak_ref_clear(ref);
      delete ref;
      return true;
    }
    if (reload) loadShown(GTK_CSS_PROVIDER(provider));
    g_object_unref(provider);
    return false;
  });
}

void onThemeChanged(GtkSettings* settings, GParamSpec*, gpointer) {
  auto* loaded = static_cast<LoadedSheets*>(g_object_get_data(G_OBJECT(settings), kSheetsKey));
  if (!loaded || loaded->highContrast == highContrastInEffect()) return;
  loaded->highContrast = highContrastInEffect();
  visitSheets(*loaded, true);
}

// Loads the sheet as shown now and keeps it in step with the theme.
void loadFollowingTheme(GtkCssProvider* provider, SheetSource source) {
  g_object_set_data_full(G_OBJECT(provider), kSourceKey, new SheetSource(std::move(source)),
                         [](gpointer p) { delete static_cast<SheetSource*>(p); });
  loadShown(provider);
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  auto* loaded = static_cast<LoadedSheets*>(g_object_get_data(G_OBJECT(settings), kSheetsKey));
  if (!loaded) {
    loaded = new LoadedSheets{{}, highContrastInEffect()};
    g_object_set_data_full(G_OBJECT(settings), kSheetsKey, loaded,
                           [](gpointer p) { delete static_cast<LoadedSheets*>(p); });
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onThemeChanged), nullptr);
  }
  // Widgets' sheets come and go with their widgets: the list keeps only live ones.
  if (loaded->sheets.size() % 64 == 63) visitSheets(*loaded, false);
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, provider);
  loaded->sheets.push_back(ref);
}

Glib::RefPtr<Gtk::CssProvider> loggingProvider() {
  auto provider = Gtk::CssProvider::create();
  provider->signal_parsing_error().connect(
      [](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
        logLine(tags::kTheme, "css: " + std::string(error.what()) + " at " + section->to_string());
      });
  return provider;
}

bool addSheet(SheetSource source, int priorityAbove) {
  auto display = Gdk::Display::get_default();
  if (!display) return false;
  auto provider = loggingProvider();
  loadFollowingTheme(provider->gobj(), std::move(source));
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + priorityAbove);
  return true;
}

}  // namespace

void addWidgetCss(Gtk::Widget& widget, Glib::RefPtr<Gtk::CssProvider>& provider, const std::string& css,
                  int priorityAbove) {
  auto context = widget.get_style_context();
  if (provider) context->remove_provider(provider);
  provider = loggingProvider();
  loadFollowingTheme(provider->gobj(), {css});
  context->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + priorityAbove);
}

bool addDisplayCss(const std::string& css, int priorityAbove) { return addSheet({css}, priorityAbove); }

namespace {

bool addSheetOnce(const std::string& mark, const std::function<std::string()>& makeCss, int priorityAbove,
                  bool highContrastOnly) {
  auto display = Gdk::Display::get_default();
  if (!display) return false;
  GObject* object = G_OBJECT(display->gobj());
  if (g_object_get_data(object, mark.c_str())) return true;
  // Marked first: a sheet whose building installs another one comes back here.
  g_object_set_data(object, mark.c_str(), GINT_TO_POINTER(1));
  return addSheet({makeCss(), highContrastOnly}, priorityAbove);
}

}  // namespace

bool addDisplayCssOnce(const char* name, const std::function<std::string()>& makeCss, int priorityAbove) {
  return addSheetOnce(std::string("quorvel-css-") + name, makeCss, priorityAbove, false);
}

bool addHighContrastCssOnce(const char* name, const std::function<std::string()>& makeCss, int priorityAbove) {
  return addSheetOnce(std::string("quorvel-css-high-contrast-") + name, makeCss, priorityAbove, true);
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
  // The toolkit's own parts on the client's surfaces, under a high-contrast theme only.
  auto* object = G_OBJECT(display->gobj());
  if (!g_object_get_data(object, "quorvel-css-law-high-contrast")) {
    g_object_set_data(object, "quorvel-css-law-high-contrast", GINT_TO_POINTER(1));
    addSheet({lawHighContrastToolkitCss(), true}, 1);
  }
  installUncompositedLook(display->gobj());
}

}  // namespace quorvel
