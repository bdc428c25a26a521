#pragma once
// Answers the password question shown before the privacy lock is turned on.
#include <gtkmm.h>

#include <string>

#include "TestHelpers.h"
#include "ui/components/LockConfirmDialog.h"

namespace quorvel::test {

// The question on the screen, if one is.
inline LockConfirmDialog* shownConfirmDialog() {
  for (auto* w : Gtk::Window::list_toplevels())
    if (auto* d = dynamic_cast<LockConfirmDialog*>(w); d && d->get_visible()) return d;
  return nullptr;
}

// Types `password` once the question may be answered and sends it; true once the
// question is gone (the password passed).
inline bool confirmLockPassword(const std::string& password) {
  LockConfirmDialog* dialog = nullptr;
  if (!waitUntil([&] { return (dialog = shownConfirmDialog()) && dialog->confirmButton().get_sensitive(); }, 5000))
    return false;
  dialog->passwordField().set_text(password);
  dialog->submit();
  return waitUntil([] { return shownConfirmDialog() == nullptr; }, 5000);
}

}  // namespace quorvel::test
