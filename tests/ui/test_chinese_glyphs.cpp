// Under a locale without Chinese (the tests' own, C), Han characters are drawn in the
// font fontconfig chooses for Simplified Chinese, not the first CJK font it falls back
// to (with fonts-noto-cjk, the Japanese one); Latin text keeps its font.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/ChineseGlyphs.h"

using namespace quorvel;

namespace {

struct TextRun {
  std::string text;
  std::string family;
};

// The runs of a label's text with the font family each is drawn in.
std::vector<TextRun> runsOf(const char* text, const char* cssClass = nullptr) {
  GtkWidget* label = g_object_ref_sink(gtk_label_new(text));
  if (cssClass) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_family_new(cssClass));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
  }
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  std::vector<TextRun> runs;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    PangoFontDescription* font = pango_font_describe(run->item->analysis.font);
    runs.push_back({std::string(pango_layout_get_text(layout) + run->item->offset, run->item->length),
                    pango_font_description_get_family(font)});
    pango_font_description_free(font);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  g_object_unref(label);
  return runs;
}

std::string familyOf(const std::vector<TextRun>& runs, const std::string& text) {
  for (const auto& run : runs)
    if (run.text == text) return run.family;
  return "(no run \"" + text + "\")";
}

}  // namespace

TEST(ChineseGlyphs, HanTextTakesTheSimplifiedChineseFontAndLatinTextKeepsItsFont) {
  const std::string chinese = hanFallbackFamily("sans-serif", "zh-cn");
  const std::string fallback = hanFallbackFamily("sans-serif", "en");
  ASSERT_FALSE(chinese.empty()) << "no Chinese font (scripts/install-deps.sh installs fonts-noto-cjk)";
  ASSERT_NE(chinese, fallback) << "the fonts installed draw Han text the same way in every language";
  ASSERT_FALSE(pango_language_includes_script(pango_language_get_default(), PANGO_SCRIPT_HAN) &&
               std::string(pango_language_to_string(pango_language_get_default())).rfind("zh", 0) == 0)
      << "the test runs under a Chinese locale";
  const std::vector<TextRun> before = runsOf("A复B");
  EXPECT_EQ(familyOf(before, "复"), fallback);
  const std::string latin = familyOf(before, "A");

  preferSimplifiedChineseGlyphs();
  const std::vector<TextRun> after = runsOf("A复B");
  EXPECT_EQ(familyOf(after, "复"), chinese);
  EXPECT_EQ(familyOf(after, "A"), latin);
  EXPECT_EQ(familyOf(after, "B"), latin);
  // A monospace text (paths, key caps) the same.
  const std::string chineseMono = hanFallbackFamily("monospace", "zh-cn");
  const std::vector<TextRun> mono = runsOf("a/复", "monospace");
  EXPECT_EQ(familyOf(mono, "复"), chineseMono);
}
