#include "ui/main/FirstFrameFonts.h"

#include <gtk/gtk.h>

namespace quorvel {

namespace {
// Size in pixels (0: the interface font's own) and weight, as the style sheet gives
// them to the top bar, the tab strip, the sidebar and the page area.
struct FontChoice {
  double pixels;
  PangoWeight weight;
};
constexpr FontChoice kFirstFrame[] = {
    {0, PANGO_WEIGHT_NORMAL},    {0, PANGO_WEIGHT_SEMIBOLD},  {12, PANGO_WEIGHT_SEMIBOLD},
    {11.5, PANGO_WEIGHT_MEDIUM}, {11.5, PANGO_WEIGHT_NORMAL}, {10, PANGO_WEIGHT_SEMIBOLD},
    {0, PANGO_WEIGHT_MEDIUM},    {0, PANGO_WEIGHT_BOLD},      {12.5, PANGO_WEIGHT_SEMIBOLD},
    {16, PANGO_WEIGHT_BOLD},  // the page area's placeholder
};

PangoFontDescription* choiceOf(const PangoFontDescription* base, const FontChoice& c) {
  PangoFontDescription* d = pango_font_description_copy(base);
  if (c.pixels > 0) pango_font_description_set_absolute_size(d, c.pixels * PANGO_SCALE);
  pango_font_description_set_weight(d, c.weight);
  return d;
}
}  // namespace

std::vector<std::string> firstFrameFonts(const PangoFontDescription* base) {
  std::vector<std::string> out;
  for (const auto& c : kFirstFrame) {
    PangoFontDescription* d = choiceOf(base, c);
    char* text = pango_font_description_to_string(d);
    out.emplace_back(text);
    g_free(text);
    pango_font_description_free(d);
  }
  return out;
}

void warmUpFirstFrameFonts() {
  // An unplaced label has the context every label of the display starts from.
  GtkWidget* probe = g_object_ref_sink(gtk_label_new(nullptr));
  PangoContext* context = gtk_widget_get_pango_context(probe);
  const PangoFontDescription* base = pango_context_get_font_description(context);
  PangoLanguage* language = pango_context_get_language(context);
  for (const auto& c : kFirstFrame) {
    PangoFontDescription* d = choiceOf(base, c);
    if (PangoFontset* set = pango_context_load_fontset(context, d, language)) g_object_unref(set);
    pango_font_description_free(d);
  }
  g_object_unref(probe);
}

}  // namespace quorvel
