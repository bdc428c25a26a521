/*
 * Hands previews to one QuickLookPreviewer per account session, made on first use. Shows progress
 * as a PreviewHUD panel that stays up while the returned Progress object lives.
 */
#include "ui/preview/GtkPreviewPresenter.h"

#include "ui/preview/PreviewHUD.h"

namespace quorvel {
namespace {
class HudProgress : public PreviewPresenter::Progress {
 public:
  explicit HudProgress(const std::string& text) : hud_(text) {}

 private:
  PreviewHUD hud_;
};
}  // namespace

QuickLookPreviewer& GtkPreviewPresenter::previewer() {
  // The slot holds the current session's previewer. Frame memory is switched on right after
  // creation, before the first preview, as rememberFramesIn requires.
  auto& shown = shown_.get();
  if (!shown) {
    shown = std::make_unique<QuickLookPreviewer>(desktop_);
    if (defaults_) shown->rememberFramesIn(*defaults_);
  }
  return *shown;
}

void GtkPreviewPresenter::preview(const std::filesystem::path& file) { previewer().preview(file); }

std::unique_ptr<PreviewPresenter::Progress> GtkPreviewPresenter::showProgress(const std::string& text) {
  return std::make_unique<HudProgress>(text);
}

}  // namespace quorvel
