#pragma once
// The ui's preview window and progress panel for the case-file actions.
#include <memory>

#include "core/AccountSlot.h"
#include "features/volume/PreviewPresenter.h"
#include "ui/preview/QuickLookPreviewer.h"

namespace quorvel {

class GtkPreviewPresenter : public PreviewPresenter {
 public:
  // Files the window does not show itself open through `desktop`.
  explicit GtkPreviewPresenter(Desktop& desktop) : desktop_(desktop) {}
  // The window comes back where it was left, through `defaults`.
  GtkPreviewPresenter(Desktop& desktop, UserDefaults& defaults) : desktop_(desktop), defaults_(&defaults) {}
  void preview(const std::filesystem::path& file) override;
  std::unique_ptr<Progress> showProgress(const std::string& text) override;
  void followAccount(AccountOwner& owner) override { shown_.follow(owner); }

  // The one preview window of the account's session, made on first use there; good
  // until the next account change.
  QuickLookPreviewer& previewer();

 private:
  Desktop& desktop_;
  UserDefaults* defaults_ = nullptr;
  // The previewer goes with the session it showed a file in: its window closes and the
  // file is forgotten as that account's session ends.
  AccountSlot<std::unique_ptr<QuickLookPreviewer>> shown_{nullptr};
};

}  // namespace quorvel
