/*
 * Builds the CSS for the progress HUD, the preview window's stage, page, text and pager, and a few
 * form and status-line classes. The rules use the theme's @law_ named colours. installPreviewStyle
 * adds the shared law style, then this sheet under the "preview" key through addDisplayCssOnce.
 * Both PreviewHUD and QuickLookPreviewer call it before building widgets.
 */
#include "ui/preview/PreviewStyle.h"

#include <gtkmm.h>

#include "ui/components/LawStyle.h"
#include "ui/model/ThemeCss.h"
#include "ui/theme/Theme.h"

namespace quorvel {

namespace {
std::string previewCss() {
  std::string css;
  // The window itself is transparent, so only the rounded, bordered body below is seen.
  css += cssRule("window.law-hud", "background: transparent; box-shadow: none;");
  css += cssRule(".law-hud-body",
                 "background: alpha(@law_sidebarBg, 0.95); border: 1px solid @law_goldBorder; border-radius: 8px;"
                 "padding: 12px 16px; box-shadow: 0 6px 18px alpha(black, 0.28);");
  css += cssRule(".law-hud-text", "color: @law_sidebarTextBright; font-size: 12.5px; font-weight: 500;");
  css += cssRule(".law-hud-body spinner", "color: @law_sidebarTextBright;");
  css += cssRule(".law-preview-stage", "background: @law_canvasBg;");
  css += cssRule(".law-preview-page", "background: white; box-shadow: 0 2px 10px alpha(black, 0.16);");
  css += cssRule(".law-preview-text", "font-family: monospace; font-size: 12.5px; padding: 14px 18px;");
  css += cssRule(".law-preview-pager", "color: @law_textSecondary; font-size: 12.5px;");
  css += cssRule(".law-form-label", "color: @law_textSecondary; font-size: 12.5px;");
  css += cssRule(".law-form-error", "color: @law_danger; font-size: 12.5px;");
  css += cssRule(".law-status-line", "color: @law_textSecondary; font-size: 12.5px;");
  return css;
}
}  // namespace

void installPreviewStyle() {
  installLawStyle();
  // Keyed "preview", so the several callers do not stack the same sheet on the display.
  addDisplayCssOnce("preview", previewCss, 1);
}

}  // namespace quorvel
