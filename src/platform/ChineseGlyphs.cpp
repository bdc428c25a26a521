#include "platform/ChineseGlyphs.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"

namespace quorvel {
namespace {

// 复: drawn differently in the Chinese and the Japanese forms.
constexpr FcChar32 kHanSample = 0x590D;

std::string escapeXml(const std::string& text) {
  GCharPtr escaped(g_markup_escape_text(text.c_str(), -1));
  return escaped.get();
}

}  // namespace

std::string hanFallbackFamily(const char* generic, const char* language) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  FcCharSet* han = FcCharSetCreate();
  FcCharSetAddChar(han, kHanSample);
  FcPatternAddCharSet(pattern, FC_CHARSET, han);
  FcCharSetDestroy(han);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string family;
  FcCharSet* covered = nullptr;
  FcChar8* name = nullptr;
  if (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &covered) == FcResultMatch &&
      FcCharSetHasChar(covered, kHanSample) && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
    family = reinterpret_cast<const char*>(name);
  if (match) FcPatternDestroy(match);
  return family;
}

std::vector<std::string> preferSimplifiedChineseGlyphs() {
  std::vector<std::string> notes;
  std::string rules;
  for (const char* generic : {"monospace", "serif", "sans-serif"}) {
    const std::string fallback = hanFallbackFamily(generic, "en");
    const std::string chinese = hanFallbackFamily(generic, "zh-cn");
    if (fallback.empty() || chinese.empty() || fallback == chinese) continue;
    notes.push_back(std::string("汉字字形：") + generic + " 用 " + chinese + "（原为 " + fallback + "）");
    // The fallback is no family a request lists (else a listed font would cover Han):
    // listed last, the Chinese family wins for Han characters only, as every font listed
    // before it lacks them. Rules added here run after the system's aliases are spelled out.
    rules += "<match target=\"pattern\"><test name=\"family\"><string>" + escapeXml(generic) +
             "</string></test><edit name=\"family\" mode=\"append_last\"><string>" + escapeXml(chinese) +
             "</string></edit></match>";
  }
  if (rules.empty()) return notes;
  const std::string config = "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\"><fontconfig>" +
                             rules + "</fontconfig>";
  if (!FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(config.c_str()), FcTrue)) {
    return {"汉字字形规则未能加载：汉字可能以日文字形显示"};
  }
  // A font map made before this keeps fonts chosen under the old rules.
  PangoFontMap* fonts = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(fonts)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fonts));
  return notes;
}

}  // namespace quorvel
