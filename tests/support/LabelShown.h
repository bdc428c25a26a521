#pragma once
// What a label shows of its text when it is cut: for the checks that a case number's
// end stays whole. Header-only; for the ui and web test binaries.
#include <gtkmm/label.h>

#include <string>

namespace quorvel::test {

// The text a label shows: up to its ellipsis when it is cut (the ellipsis is the last
// run of the line and stands for the rest), and the font that draws the ellipsis.
struct Shown {
  std::string text;
  std::string ellipsisFont;  // empty when not cut
};
inline Shown shownText(Gtk::Label& label) {
  PangoLayout* layout = label.get_layout()->gobj();
  const std::string text = pango_layout_get_text(layout);
  if (!pango_layout_is_ellipsized(layout)) return {text, {}};
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (!line || !line->runs) return {};
  auto* ellipsis = static_cast<PangoGlyphItem*>(g_slist_last(line->runs)->data);
  PangoFontDescription* font = pango_font_describe(ellipsis->item->analysis.font);
  const std::string family = pango_font_description_get_family(font);
  pango_font_description_free(font);
  return {text.substr(0, ellipsis->item->offset), family};
}

}  // namespace quorvel::test
